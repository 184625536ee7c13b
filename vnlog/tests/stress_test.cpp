#include <string>
#include <thread>
#include <vector>

#include "log_state.h"
#include "test_support.h"
#include "vnlog.h"

namespace {

constexpr int kThreads = 8;
constexpr int kLinesPerThread = 1000;
constexpr int kFileNum = 256;  // more than the rotations, so no archive is dropped

class Stress : public LogTest {};

// Eight threads write across many rotations while archives are compressed; half of them
// bracket their calls with the callers' lock, half do not. Every line must come out once,
// whole, and in its thread's order, across the archives (oldest first) and the live file.
TEST_F(Stress, EveryLineOnceIntactAndInOrderAcrossRotations) {
  SetLogFileNum(kFileNum);
  open_log(R"({"log_level":4,"log_route":1})");
  vnlog::log_state().rotation_size = 8 * 1024;  // rotations come faster than archive runs end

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

  std::vector<int> next(kThreads, 0);
  std::size_t begin = 0;
  int lines = 0;
  while (begin < all.size()) {
    const std::size_t end = all.find('\n', begin);
    ASSERT_NE(end, std::string::npos) << "torn last line";
    const std::string text = all.substr(begin, end + 1 - begin);
    begin = end + 1;
    // "w<thread>-<seq>-" then the padding
    const std::size_t stamp = text.find("]-w");
    ASSERT_NE(stamp, std::string::npos) << text;
    const int thread = text[stamp + 3] - '0';
    ASSERT_TRUE(thread >= 0 && thread < kThreads) << text;
    const std::string rest = "w" + std::to_string(thread) + "-" + std::to_string(next[thread]) + "-" + padding + "\n";
    ASSERT_TRUE(stamped(text, rest)) << "thread " << thread << " expected " << rest << " got " << text;
    ++next[thread];
    ++lines;
  }
  EXPECT_EQ(lines, kThreads * kLinesPerThread);
}

}  // namespace
