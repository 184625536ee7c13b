#include "config.h"

#include <fcntl.h>
#include <json-c/json.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <memory>
#include <mutex>

#include "compression.h"
#include "diagnostics.h"
#include "log_state.h"
#include "vnlog.h"

namespace vnlog {
namespace {

constexpr int kDefaultLevel = 1;
constexpr int kDefaultRoute = 1;

struct JsonRelease {
    void operator()(json_object* object) const { json_object_put(object); }
};
using JsonPtr = std::unique_ptr<json_object, JsonRelease>;

// The default file goes to a temporary name first, so an interrupted write never
// leaves an empty or half-written "log_config.json" that would fail every later open.
bool write_default_config(const std::string& path, std::string* failure) {
    std::string temporary = path + ".XXXXXX";
    UniqueFd file(mkostemp(temporary.data(), O_CLOEXEC));
    if (!file) {
        *failure = failed_call("mkostemp", path + ".XXXXXX");
        return false;
    }

    JsonPtr config(json_object_new_object());
    json_object_object_add(config.get(), "#log_level",
                           json_object_new_string("LOG_DEFAULT=0, LOG_DEBUG=1, LOG_INFO=2, "
                                                  "LOG_WARNING=3, LOG_ERROR=4"));
    json_object_object_add(config.get(), "log_level", json_object_new_int(kDefaultLevel));
    json_object_object_add(config.get(), "#log_route", json_object_new_string("file=1, console=0"));
    json_object_object_add(config.get(), "log_route", json_object_new_int(kDefaultRoute));

    if (fchmod(file.get(), 0644) != 0) {
        *failure = failed_call("fchmod", temporary);
    } else if (json_object_to_fd(file.get(), config.get(), JSON_C_TO_STRING_PRETTY) != 0) {
        *failure = failed_call("write", temporary);
    } else if (fsync(file.get()) != 0) {
        *failure = failed_call("fsync", temporary);
    } else if (rename(temporary.c_str(), path.c_str()) != 0) {
        *failure = failed_call("rename", temporary + " " + path);
    } else {
        return true;
    }
    unlink(temporary.c_str());
    return false;
}

bool read_config(const std::string& path, int* level, int* route) {
    UniqueFd file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) return false;
    JsonPtr config(json_object_from_fd(file.get()));
    if (!config) return false;
    // A missing key reads as 0, by json-c's conversion rules.
    *level = json_object_get_int(json_object_object_get(config.get(), "log_level"));
    *route = json_object_get_int(json_object_object_get(config.get(), "log_route"));
    return true;
}

}  // namespace

std::string config_path(const std::string& dir) { return dir + "/log_config.json"; }

std::string log_file_path(const std::string& dir, const std::string& name) { return dir + name + ".log"; }

bool make_directories(const std::string& dir, std::string* failure) {
    for (std::size_t end = 1; end <= dir.size(); ++end) {
        if (end < dir.size() && dir[end] != '/') continue;
        if (dir[end - 1] == '/') continue;
        const std::string prefix = dir.substr(0, end);
        if (mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            *failure = failed_call("mkdir", prefix);
            return false;
        }
    }
    struct stat info {};
    if (dir.empty() || stat(dir.c_str(), &info) != 0) {
        *failure = failed_call("stat", dir);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        errno = ENOTDIR;
        *failure = failed_call("mkdir", dir);
        return false;
    }
    return true;
}

bool file_status(int fd, const char* path, FileIdentity* file, off_t* size) {
    // Timestamps are not asked for: once a stat has reported them, the kernel (with
    // multigrain timestamps) stamps the next write with a fresh fine-grained time, an inode
    // update that would make every line cost as much again.
#ifdef STATX_INO
    struct statx found {};
    if (statx(fd, path, *path == '\0' ? AT_EMPTY_PATH : 0, STATX_INO | STATX_SIZE, &found) == 0) {
        *file = {makedev(found.stx_dev_major, found.stx_dev_minor), found.stx_ino};
        *size = static_cast<off_t>(found.stx_size);
        return true;
    }
    if (errno != ENOSYS) return false;
#endif
    struct stat info {};
    if ((*path == '\0' ? fstat(fd, &info) : stat(path, &info)) != 0) return false;
    *file = {info.st_dev, info.st_ino};
    *size = info.st_size;
    return true;
}

UniqueFd open_log_file(const char* path) { return UniqueFd(open(path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644)); }

namespace {

// A program killed in the middle of an append can leave the start of its line at the end of the
// file: the kernel gives a write up between two pages of it. The next line would be glued to
// it, so the first open of the log in a process cuts it off; VnLogWrite never returned for it.
// What follows the last line break is torn when it is shorter than a line: one of the longest
// lines (2047 characters) has no line break of its own.
void cut_torn_tail(int fd) {
    constexpr off_t kLongestLine = 2047;
    struct stat file {};
    char tail[kLongestLine];
    if (fstat(fd, &file) != 0 || file.st_size == 0) return;
    const off_t start = std::max<off_t>(0, file.st_size - kLongestLine);
    const ssize_t size = pread(fd, tail, static_cast<std::size_t>(file.st_size - start), start);
    if (size != file.st_size - start || tail[size - 1] == '\n') return;
    const auto* line_break = static_cast<const char*>(memrchr(tail, '\n', static_cast<std::size_t>(size)));
    const off_t torn_start = line_break ? start + (line_break - tail) + 1 : start;
    if (file.st_size - torn_start >= kLongestLine) return;
    while (ftruncate(fd, torn_start) != 0 && errno == EINTR) {
    }
}

}  // namespace

bool install_log_file(LogState& state, UniqueFd file, const char* path) {
    FileIdentity identity;
    off_t size = 0;
    if (!file || !file_status(file.get(), "", &identity, &size)) return false;
    state.log_file = std::make_shared<const LogFile>(LogFile{std::move(file), identity, path});
    ++state.generation;
    return true;
}

bool recreate_log() {
    LogState& state = log_state();

    std::string failure;
    if (access(state.log_dir, F_OK) != 0 && !make_directories(state.log_dir, &failure)) {
        VNLOG_WARNING("VnLogRecreate", "create dir fail; cmd = %s!!!", failure.c_str());
    }

    const std::string config = config_path(state.log_dir);
    int level = kDefaultLevel;
    int route = kDefaultRoute;
    if (access(config.c_str(), F_OK) != 0) {
        if (!write_default_config(config, &failure)) {
            VNLOG_WARNING("VnLogRecreate", "create log config fail; cmd = %s!!!", failure.c_str());
        }
    } else if (!read_config(config, &level, &route)) {
        VNLOG_WARNING("VnLogRecreate", "json failed\n");
        return false;
    }

    VNLOG_INFO("VnLogRecreate", "Log config; level = %d, route = %d", level, route);
    if (level < 0 || level > 4) {
        VNLOG_WARNING("VnLogRecreate", "the log level (%d) is error!", level);
    }
    state.route = route;
    SetLogLevel(level);
    if (route == 0) return true;

    const std::string path = log_file_path(state.log_dir, state.log_name);
    UniqueFd file = open_log_file(path.c_str());
    if (file && state.taken_up != path) cut_torn_tail(file.get());
    if (!install_log_file(state, std::move(file), path.c_str())) return false;
    state.ever_opened = true;
    copy_bounded(state.log_path, path.c_str());
    take_up_leftovers(state);
    VNLOG_INFO("VnLogRecreate", "File file name : %s and fd : %d", state.log_path, state.log_file->fd.get());
    return true;
}

}  // namespace vnlog

using vnlog::log_state;

int VnLogOpen(const char* dir, const char* name) {
    vnlog::LogState& state = log_state();
    std::lock_guard<vnlog::LogLock> alone(state.lock);
    // The callers' mutex is initialised at load and never destroyed: initialising it again here
    // would break a caller that holds it or waits for it.
    if (dir != nullptr) vnlog::copy_bounded(state.log_dir, dir);
    if (name != nullptr) vnlog::copy_bounded(state.log_name, name);
    VNLOG_INFO("VnLogOpen", "now,the log file name is %s.", state.log_name);
    return vnlog::recreate_log() ? 0 : -1;
}

int VnLogRecreate(void) {
    vnlog::LogState& state = log_state();
    std::lock_guard<vnlog::LogLock> alone(state.lock);
    return vnlog::recreate_log() ? 1 : 0;
}
