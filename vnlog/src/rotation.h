#pragma once

#include "log_state.h"

namespace vnlog {

// Moves the full log file to "<log_path>.0", opens a fresh one and starts its archive run.
// False when the fresh file cannot be opened: the log is then closed until a reopen.
// The caller holds the library lock.
bool rotate_log(LogState& state);

}  // namespace vnlog
