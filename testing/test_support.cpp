/*
 * Test helpers built on POSIX calls and std::filesystem: TempDir creates a uniquely named folder
 * under TMPDIR or /tmp and deletes its whole tree on destruction. The file helpers read and write
 * whole files in binary mode. OutputCapture points one standard descriptor at an anonymous memory
 * file, keeps a duplicate of the original, and on restore() puts the original back and reads the
 * memory file from offset 0 into text_. stdout_of wraps one action in such a capture.
 */
#include "testing/test_support.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace vorlen_testing {

namespace {

std::string temp_base() {
    // Socket paths must fit in 107 characters, so a long TMPDIR is passed over.
    const char* tmpdir = std::getenv("TMPDIR");
    // A relative TMPDIR, or one of 48 characters or more, falls back to /tmp.
    if (tmpdir != nullptr && tmpdir[0] == '/' && std::strlen(tmpdir) < 48) return tmpdir;
    return "/tmp";
}

}  // namespace

TempDir::TempDir() {
    std::string pattern = temp_base() + "/vorlen_test.XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in place, so the buffer holds the created path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // A destructor must not throw; whatever cannot be removed stays behind.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling link counts as present; any other error
    // gives a status that exists() reports as absent.
    return fs::exists(fs::symlink_status(path, ignored));
}

OutputCapture::OutputCapture(int stream) : stream_(stream) {
    // Whatever stdio still buffers was printed before the capture began.
    std::fflush(nullptr);
    // The copy gets the lowest free descriptor of at least 3, so it never lands on 0, 1 or 2;
    // close-on-exec keeps child processes from inheriting it.
    saved_ = ::fcntl(stream_, F_DUPFD_CLOEXEC, 3);
    sink_ = ::memfd_create("captured-output", MFD_CLOEXEC);
    ::dup2(sink_, stream_);
}

OutputCapture::~OutputCapture() { restore(); }

void OutputCapture::restore() {
    // A negative saved_ means the stream is already restored, so the destructor after text() does
    // nothing.
    if (saved_ < 0) return;
    std::fflush(nullptr);
    ::dup2(saved_, stream_);
    ::close(saved_);
    saved_ = -1;
    // Runs after dup2, so nothing more can be written to the sink before it is read.
    text_ = read_all_from_start(sink_);
    ::close(sink_);
    sink_ = -1;
}

std::string OutputCapture::text() {
    restore();
    return text_;
}

std::string stdout_of(const std::function<void()>& action) {
    OutputCapture out;
    action();
    // If action throws, the capture's destructor still puts standard output back.
    return out.text();
}

std::string read_all_from_start(int fd) {
    std::string text;
    char buffer[4096];
    off_t offset = 0;
    for (;;) {
        // pread leaves the descriptor's offset alone, which sits at the end of everything written.
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, offset);
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
    return text;
}

}  // namespace vorlen_testing
