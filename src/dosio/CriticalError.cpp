#include "dosio/CriticalError.h"

namespace dosio {

CriticalErrorHandler::CriticalErrorHandler(screen::Input& input, uint16_t& choice) : input_(input), choice_(choice) {}

}  // namespace dosio
