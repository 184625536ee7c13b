// Lines per second and the cost of rotation: vnlog against spdlog's rotating_file_sink_mt
// flushing every line, both writing the same stamped line of the same length.
#include <benchmark/benchmark.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "log_state.h"
#include "vnlog.h"

namespace {

const std::string kText(100, 'x');  // a line of 130 characters with its stamp
constexpr std::size_t kSmallRotation = 1024 * 1024;

class Folder {
 public:
  Folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vnlog_bench.XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern + "/" : "";
  }
  ~Folder() { std::filesystem::remove_all(path_); }
  const std::string &path() const { return path_; }

 private:
  std::string path_;
};

void vnlog_lines(benchmark::State &state, off_t rotation_size) {
  Folder folder;
  std::ofstream(folder.path() + "log_config.json") << R"({"log_level":4,"log_route":1})";
  SetLogFileNum(3);
  if (VnLogOpen(folder.path().c_str(), "bench") != 0) {
    state.SkipWithError("cannot open the log");
    return;
  }
  vnlog::log_state().rotation_size = rotation_size;
  for (auto _ : state) {
    VnLogWrite(0, kText.c_str(), static_cast<int>(kText.size()));
  }
  VnLogClose();
  vnlog::log_state().rotation_size = vnlog::kRotationSize;
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kText.size() + 30));
}

void spdlog_lines(benchmark::State &state, std::size_t rotation_size) {
  Folder folder;
  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(folder.path() + "bench.log",
                                                                      rotation_size, 2);
  spdlog::logger logger("bench", sink);
  logger.set_pattern("[%Y/%m/%d-%H:%M:%S:%f]-%v");
  logger.flush_on(spdlog::level::trace);
  for (auto _ : state) {
    logger.info(kText);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kText.size() + 30));
}

void BM_VnLogWrite(benchmark::State &state) { vnlog_lines(state, vnlog::kRotationSize); }
void BM_SpdlogRotatingFlushEveryLine(benchmark::State &state) {
  spdlog_lines(state, vnlog::kRotationSize);
}
// Every ~8,000 lines the file rotates: vnlog compresses the rotated file into an archive,
// spdlog renames its files.
void BM_VnLogWriteRotatingEveryMebibyte(benchmark::State &state) { vnlog_lines(state, kSmallRotation); }
void BM_SpdlogRotatingEveryMebibyte(benchmark::State &state) { spdlog_lines(state, kSmallRotation); }

// Every line rotates: the cost of one rotation with next to nothing to compress.
void BM_VnLogRotation(benchmark::State &state) { vnlog_lines(state, 1); }
void BM_SpdlogRotation(benchmark::State &state) { spdlog_lines(state, 1); }

BENCHMARK(BM_VnLogWrite);
BENCHMARK(BM_SpdlogRotatingFlushEveryLine);
BENCHMARK(BM_VnLogWriteRotatingEveryMebibyte)->MinTime(2.0);
BENCHMARK(BM_SpdlogRotatingEveryMebibyte)->MinTime(2.0);
BENCHMARK(BM_VnLogRotation)->UseRealTime();
BENCHMARK(BM_SpdlogRotation)->UseRealTime();

}  // namespace
