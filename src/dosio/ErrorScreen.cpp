#include "dosio/ErrorScreen.h"

namespace dosio {

ExtendedErrorScreen::ExtendedErrorScreen(screen::Input& input) : input_(input) {}

}  // namespace dosio
