#include "rotation.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "compression.h"
#include "config.h"
#include "diagnostics.h"

namespace vnlog {

bool rotate_log(LogState &state) {
  // The last archive run still owns the ".0" name until it has compressed that file.
  wait_for_compression();

  const std::string rotated = std::string(state.log_path) + ".0";
  // Without the rename the full file stays live and is appended to; the next write tries again.
  if (std::rename(state.log_path, rotated.c_str()) != 0) return true;

  fsync(state.log_fd.get());
  state.log_fd = open_log_file(state.log_path);
  if (!state.log_fd) return false;

  const ArchiveJob job{state.file_num.load(std::memory_order_relaxed), state.log_dir,
                       state.log_name, state.log_path};
  if (!start_compression(job)) {
    VNLOG_ERROR("LogFileOperation", "create log pthread error!");
  }
  return true;
}

}  // namespace vnlog
