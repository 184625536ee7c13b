// Helpers every component's tests use: private temporary folders, whole-file
// reads and writes, and a process's own output caught in memory.
#pragma once

#include <functional>
#include <limits>
#include <string>

namespace vorlen_testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A fresh folder removed with everything in it; short enough for socket paths.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Empty when the file cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& content);
// The whole content of an open descriptor, read from offset 0 (its offset is left as is).
std::string read_all_from_start(int fd);
// True for anything at path, a dangling symbolic link included.
bool file_exists(const std::string& path);

// Sends one of this process's standard streams (standard output unless told
// otherwise) into memory until text() is called or the capture ends.
class OutputCapture {
public:
    explicit OutputCapture(int stream = 1);
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    // Puts the stream back on the first call; later calls give the same text.
    std::string text();

private:
    void restore();
    int stream_;
    int saved_ = -1;
    int sink_ = -1;
    std::string text_;
};

// What the action printed on standard output.
std::string stdout_of(const std::function<void()>& action);

}  // namespace vorlen_testing
