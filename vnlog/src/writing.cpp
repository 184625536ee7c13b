#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "config.h"
#include "log_state.h"
#include "rotation.h"
#include "vnlog.h"

namespace vnlog {
namespace {

constexpr std::size_t kLineSize = 2048;
constexpr time_t kFsyncInterval = 60;

// Formats the stamped line; a text too long for the buffer loses its end and the line break.
std::size_t format_line(char (&line)[kLineSize], const timeval& now, const char* text) {
    const time_t seconds = now.tv_sec;
    tm local{};
    localtime_r(&seconds, &local);
    const int length = std::snprintf(line, kLineSize, "[%d/%02d/%02d-%02d:%02d:%02d:%06ld]-%s\n", local.tm_year + 1900,
                                     local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                     static_cast<long>(now.tv_usec), text);
    if (length < 0) return 0;
    return std::min(static_cast<std::size_t>(length), kLineSize - 1);
}

bool write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

enum class Delivery {
    kWritten,    // in the live log file
    kMovedAway,  // in a file that another program moved away from log_path
    kLost,       // not written, or written into a file that has since been deleted
};

// Two system calls per line: the write, and one stat of the path that tells both whether the
// log file is still there (the same file as the descriptor's) and how large it has grown.
Delivery append_line(LogState& state, const char* line, std::size_t size, off_t* file_size) {
    if (!state.log_fd || !write_all(state.log_fd.get(), line, size)) return Delivery::kLost;
    FileIdentity at_path;
    if (file_status(AT_FDCWD, state.log_path, &at_path, file_size) && at_path.inode == state.log_file.inode &&
        at_path.device == state.log_file.device) {
        return Delivery::kWritten;
    }
    // Missing, or another file in its place: where did the line go?
    struct stat file {};
    if (fstat(state.log_fd.get(), &file) == 0 && file.st_nlink == 0) return Delivery::kLost;
    return Delivery::kMovedAway;
}

void print_line(const char* line, std::size_t size) { std::fwrite(line, 1, size, stdout); }

// Delivers a line again after a reopen, once, wherever lines now go.
void redeliver(LogState& state, const char* line, std::size_t size) {
    if (state.route == 0) {
        print_line(line, size);
    } else if (state.log_fd) {
        write_all(state.log_fd.get(), line, size);
    }
}

}  // namespace
}  // namespace vnlog

int VnLogWrite(int /*ignored*/, const char* text, int length) {
    using namespace vnlog;
    if (text == nullptr) return 0;

    LogState& state = log_state();
    timeval now{};
    state.read_clock(&now);
    char line[kLineSize];
    const std::size_t size = format_line(line, now, text);

    std::lock_guard<std::mutex> guard(state.lock);
    if (state.route == 0 || !state.ever_opened) {
        print_line(line, size);
        return length;
    }

    off_t file_size = 0;
    switch (append_line(state, line, size, &file_size)) {
        case Delivery::kWritten:
            if (file_size >= state.rotation_size && !rotate_log(state)) return 0;
            break;
        case Delivery::kMovedAway: recreate_log(); break;
        case Delivery::kLost:
            if (recreate_log()) redeliver(state, line, size);
            break;
    }

    if (now.tv_sec - state.last_fsync > kFsyncInterval) {
        if (state.log_fd) fsync(state.log_fd.get());
        state.last_fsync = now.tv_sec;
    }
    return length;
}
