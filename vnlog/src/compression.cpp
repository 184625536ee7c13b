#include "compression.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "diagnostics.h"
#include "common/unique_fd.h"
#include "vnlog.h"

namespace vnlog {

using vorlen::UniqueFd;
namespace {

struct GzClose {
  void operator()(gzFile file) const { gzclose(file); }
};
using GzPtr = std::unique_ptr<gzFile_s, GzClose>;

bool copy_compressed(int source, gzFile archive) {
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(source, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    if (gzwrite(archive, buffer, static_cast<unsigned>(got)) != got) return false;
  }
}

bool write_archive(int source, int archive) {
  // zlib closes the descriptor it is given, so it writes through a duplicate and the
  // original stays open for the fsync once the gzip trailer is out.
  UniqueFd duplicate(fcntl(archive, F_DUPFD_CLOEXEC, 0));
  if (!duplicate) return false;
  GzPtr gz(gzdopen(duplicate.get(), "wb"));
  if (!gz) return false;
  duplicate.release();
  const bool copied = copy_compressed(source, gz.get());
  return gzclose(gz.release()) == Z_OK && copied && fsync(archive) == 0;
}

// The one archive run in flight; touched only under the library lock.
pthread_t compression_thread;
bool compression_running = false;

void *CompressLogThread(void *argument) {
  std::unique_ptr<ArchiveJob> job(static_cast<ArchiveJob *>(argument));
  CompressLogFiles(*job);
  return nullptr;
}

}  // namespace

std::string archive_path(const std::string &dir, const std::string &name, int number) {
  char file_name[100];
  std::snprintf(file_name, sizeof file_name, "%s.log.%d.gz", name.c_str(), number);
  return dir + file_name;
}

bool gzip_file(const std::string &source, const std::string &archive) {
  UniqueFd input(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!input) return false;
  UniqueFd output(open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!output) return false;
  if (!write_archive(input.get(), output.get())) {
    unlink(archive.c_str());
    return false;
  }
  unlink(source.c_str());
  return true;
}

void CompressLogFiles(const ArchiveJob &job) {
  for (int number = job.file_num - 1; number >= 1; --number) {
    if (number == 1) {
      const std::string rotated = job.log_path + ".0";
      if (DetectSystemResult(command_status(gzip_file(rotated, rotated + ".gz"))) == -1) {
        VNLOG_WARNING("CompressLogFiles", "Failed to compress log file; file = %s.0!!!",
                      job.log_path.c_str());
      } else {
        VNLOG_INFO("CompressLogFiles", "CompressLogFiles = %s.0 successfully.!",
                   job.log_path.c_str());
      }
    }
    const std::string older = archive_path(job.log_dir, job.log_name, number - 1);
    if (access(older.c_str(), F_OK) == 0) {
      rename(older.c_str(), archive_path(job.log_dir, job.log_name, number).c_str());
    }
  }
  sync();
}

bool start_compression(const ArchiveJob &job) {
  auto copy = std::make_unique<ArchiveJob>(job);
  if (pthread_create(&compression_thread, nullptr, CompressLogThread, copy.get()) != 0) {
    return false;
  }
  copy.release();
  compression_running = true;
  return true;
}

void wait_for_compression() {
  if (!compression_running) return;
  pthread_join(compression_thread, nullptr);
  compression_running = false;
}

}  // namespace vnlog
