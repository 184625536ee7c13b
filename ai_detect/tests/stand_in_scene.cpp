#include "stand_in_scene.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace ai_detect_test {
namespace {

const char* const kSettings[] = {"VORLEN_STANDIN_SNAPSHOT", "VORLEN_STANDIN_DETECTIONS",
                                 "VORLEN_STANDIN_REPORTED_COUNT"};

// Points one standard stream at a file for as long as it lives.
class Redirect {
public:
    Redirect(int stream, const std::string& path) : stream_(stream), saved_(::dup(stream)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ::dup2(fd, stream_);
        ::close(fd);
    }
    ~Redirect() {
        ::dup2(saved_, stream_);
        ::close(saved_);
    }
    Redirect(const Redirect&) = delete;
    Redirect& operator=(const Redirect&) = delete;

private:
    int stream_;
    int saved_;
};

}  // namespace

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

void StandInScene::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ai_detect_test.XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    ::setenv("VORLEN_AI_IMAGE_DIR", folder_.c_str(), 1);
    ::setenv("VORLEN_STANDIN_CALL_LOG", (folder_ + "/calls.log").c_str(), 1);
    for (const char* name : kSettings) ::unsetenv(name);
}

void StandInScene::TearDown() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
}

void StandInScene::set(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }

std::vector<std::string> StandInScene::calls() const {
    std::vector<std::string> lines;
    std::istringstream log(read_file(folder_ + "/calls.log"));
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

Printed StandInScene::printed_by(const std::function<int()>& action) const {
    const std::string out_path = folder_ + "/stdout.txt";
    const std::string err_path = folder_ + "/stderr.txt";
    int result = 0;
    std::fflush(nullptr);
    {
        const Redirect out(STDOUT_FILENO, out_path);
        const Redirect err(STDERR_FILENO, err_path);
        result = action();
        std::fflush(nullptr);
    }
    return Printed{result, read_file(out_path), read_file(err_path)};
}

}  // namespace ai_detect_test
