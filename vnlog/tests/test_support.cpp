#include "test_support.h"

#include <zlib.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "log_state.h"
#include "vnlog.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "vnlog.XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

void write_file(const std::string &path, const std::string &content) {
  std::ofstream(path, std::ios::binary) << content;
}

bool file_exists(const std::string &path) {
  std::error_code ignored;
  return fs::exists(fs::symlink_status(path, ignored));
}

std::string gunzip_file(const std::string &path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return "<unreadable>";
  std::string content;
  char buffer[65536];
  int got;
  while ((got = gzread(file, buffer, sizeof buffer)) > 0) content.append(buffer, got);
  const bool clean = got == 0;
  gzclose(file);
  return clean ? content : "<corrupt>";
}

std::string stdout_of(const std::function<void()> &action) {
  testing::internal::CaptureStdout();
  action();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

std::string masked(const std::string &printed) {
  std::string out;
  std::size_t i = 0;
  while (i < printed.size()) {
    std::size_t digits = i + 1;
    while (printed[i] == ' ' && digits < printed.size() && std::isdigit(static_cast<unsigned char>(printed[digits]))) {
      ++digits;
    }
    if (digits > i + 1 && printed.compare(digits, 3, " : ") == 0) {
      out += " #";
      i = digits;
    } else {
      out += printed[i++];
    }
  }
  return out;
}

bool stamped(const std::string &line, const std::string &rest) {
  const std::string shape = "[####/##/##-##:##:##:######]-";
  if (line.size() != shape.size() + rest.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i]));
    if (shape[i] == '#' ? !digit : line[i] != shape[i]) return false;
  }
  return line.compare(shape.size(), std::string::npos, rest) == 0;
}

timeval FixedClock::now{1704164645, 6};

void LogTest::SetUp() {
  setenv("TZ", "UTC0", 1);
  tzset();
  saved_clock_ = vnlog::log_state().read_clock;
}

void LogTest::TearDown() {
  VnLogClose();
  vnlog::LogState &state = vnlog::log_state();
  state.rotation_size = vnlog::kRotationSize;
  state.read_clock = saved_clock_;
  state.last_fsync = 0;
  SetLogLevel(3);
  SetLogFileNum(3);
}

void LogTest::open_log(const std::string &config) {
  if (!config.empty()) write_file(dir() + "/log_config.json", config);
  ASSERT_EQ(VnLogOpen(dir().c_str(), "t"), 0);
}

void LogTest::use_fixed_clock() {
  FixedClock::now = {1704164645, 6};
  vnlog::log_state().read_clock = FixedClock::read;
}
