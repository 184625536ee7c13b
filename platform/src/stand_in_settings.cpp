#include "stand_in_settings.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace stand_in {
namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// write may take fewer bytes than asked, so the loop resumes after the last byte written; any
// error, EINTR included, returns false.
bool write_all(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string image_folder() {
    const std::string folder = setting("VORLEN_AI_IMAGE_DIR");
    // An unset variable and an empty one both fall back to the default.
    return folder.empty() ? "/usr/data/ai_image" : folder;
}

std::string setting(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

void log_call(const std::string& line) {
    const std::string path = setting("VORLEN_STANDIN_CALL_LOG");
    // With no log path set, calls go unlogged.
    if (path.empty()) return;
    // O_APPEND keeps each line whole even when a test's processes log to the same file.
    const FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.get() >= 0) write_all(fd.get(), line + "\n");
}

bool store_file(const std::string& path, const std::string& bytes) {
    // O_TRUNC drops earlier contents, so empty bytes leave an empty file.
    const FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    return fd.get() >= 0 && write_all(fd.get(), bytes);
}

}  // namespace stand_in
