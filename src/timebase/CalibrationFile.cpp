#include "timebase/CalibrationFile.h"

namespace timebase {

CalibrationRecord CalibrationRecord::Defaults() {
    CalibrationRecord record;
    record.keyboardAnswer = kKeyboardNotAsked;
    return record;
}

}  // namespace timebase
