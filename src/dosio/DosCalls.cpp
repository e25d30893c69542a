#include "dosio/DosCalls.h"

namespace dosio {

DosIo::DosIo(pc::Machine& machine, screen::Input& input, ExitHandler& exit)
    : machine_(machine), exit_(exit), errorScreen_(input), critical_(input, criticalChoice_) {}

CallOutcome DosIo::Finish(const pc::DosResult& result) {
    lastValue_ = result.value;
    CallOutcome outcome = result.ok ? CallOutcome::Ok : CallOutcome::Failed;
    if (!result.ok) lastErrorCode_ = static_cast<uint16_t>(result.value);
    if (criticalChoice_ == kChoiceCancel) outcome = CallOutcome::Cancelled;
    if (criticalChoice_ == kChoiceAbort) outcome = CallOutcome::Aborted;
    criticalChoice_ = kChoiceRetry;
    return outcome;
}

}  // namespace dosio
