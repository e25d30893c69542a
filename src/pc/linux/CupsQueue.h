// A CUPS destination as a PrintQueue, through libcups and the scheduler
// it is configured for (CUPS_SERVER, client.conf, or the local one).
#pragma once

#include <memory>
#include <string>

#include "pc/linux/PrintQueue.h"

namespace pc::linux_machine {

// destination: a queue name, or empty for the default destination.
std::unique_ptr<PrintQueue> MakeCupsQueue(const std::string& destination);

// The state of a destination from its printer-state (3 idle, 4 processing,
// 5 stopped), printer-state-reasons (comma-separated keywords, each with an
// optional -report, -warning or -error suffix) and
// printer-is-accepting-jobs, as the scheduler gives them.
QueueState QueueStateOf(const std::string& printerState, const std::string& reasons, const std::string& accepting);

}  // namespace pc::linux_machine
