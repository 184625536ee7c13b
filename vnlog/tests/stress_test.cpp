#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log_state.h"
#include "test_support.h"
#include "vnlog.h"

namespace {

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 1500;
constexpr int kFileNum = 64;  // more than the rotations, so no archive is dropped

class Stress : public LogTest {};

// Eight threads write across many rotations while archives are compressed; half of them
// bracket their calls with the callers' lock, half do not. Every line must come out once,
// whole, and in its thread's order, across the archives (oldest first) and the live file.
TEST_F(Stress, EveryLineOnceIntactAndInOrderAcrossRotations) {
  SetLogFileNum(kFileNum);
  open_log(R"({"log_level":4,"log_route":1})");
  vnlog::log_state().rotation_size = 64 * 1024;

  const std::string padding(60, 'x');
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t, &padding] {
      for (int seq = 0; seq < kLinesPerThread; ++seq) {
        const std::string text = "w" + std::to_string(t) + "-" + std::to_string(seq) + "-" + padding;
        const bool bracket = t % 2 == 0;
        if (bracket) VnLogLock();
        const int result = VnLogWrite(0, text.c_str(), static_cast<int>(text.size()));
        if (bracket) VnLogUnLock();
        ASSERT_EQ(result, static_cast<int>(text.size()));
      }
    });
  }
  for (std::thread &writer : writers) writer.join();
  VnLogClose();

  std::string all;
  int archives = 0;
  for (int number = kFileNum - 1; number >= 1; --number) {
    const std::string archive = log_path() + "." + std::to_string(number) + ".gz";
    if (!file_exists(archive)) continue;
    ++archives;
    all += gunzip_file(archive);
  }
  all += read_file(log_path());
  EXPECT_GE(archives, 3);
  EXPECT_LT(archives, kFileNum - 1);
  EXPECT_FALSE(file_exists(log_path() + ".0"));
  EXPECT_FALSE(file_exists(log_path() + ".0.gz"));

  const std::regex pattern(R"(\[\d{4}/\d\d/\d\d-\d\d:\d\d:\d\d:\d{6}\]-w(\d)-(\d+)-x{60})");
  std::vector<int> next(kThreads, 0);
  std::size_t begin = 0;
  int lines = 0;
  while (begin < all.size()) {
    const std::size_t end = all.find('\n', begin);
    ASSERT_NE(end, std::string::npos) << "torn last line";
    const std::string text = all.substr(begin, end - begin);
    begin = end + 1;
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, pattern)) << text;
    const int thread = std::stoi(match[1]);
    ASSERT_EQ(std::stoi(match[2]), next[thread]) << "thread " << thread;
    ++next[thread];
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kLinesPerThread);
}

}  // namespace
