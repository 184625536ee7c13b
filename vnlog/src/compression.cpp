#include "compression.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "common/unique_fd.h"
#include "diagnostics.h"
#include "log_state.h"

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

// The queued archive runs and the one thread that works through them.
struct Archiver {
    std::mutex lock;
    std::condition_variable idle;
    std::deque<ArchiveJob> jobs;  // the front one is running
    bool thread_running = false;
};

Archiver& archiver() {
    // Never destroyed: the thread may still be finishing while the process exits.
    static Archiver* const archiver = new Archiver;
    return *archiver;
}

void* CompressLogThread(void*) {
    // Compressing 50 MiB takes seconds of processor time, which the program's own threads,
    // writers included, come before. The priority is this thread's alone (Linux).
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    Archiver& queue = archiver();
    std::unique_lock<std::mutex> guard(queue.lock);
    while (!queue.jobs.empty()) {
        const ArchiveJob& job = queue.jobs.front();  // stays in place: only this thread pops
        guard.unlock();
        if (job.full_file) {
            // Every line that went into the full file is in it before it is synced and compressed.
            while (job.full_file.use_count() > 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            fsync(job.full_file->fd.get());
        }
        if (job.to_sync) fsync(job.to_sync.get());
        if (!job.sync_only) {
            if (void (*hook)() = log_state().before_compression.load()) hook();
            CompressLogFiles(job);
        }
        guard.lock();
        queue.jobs.pop_front();
    }
    queue.thread_running = false;
    queue.idle.notify_all();
    guard.unlock();
    pthread_detach(pthread_self());
    return nullptr;
}

}  // namespace

std::string archive_path(const std::string& dir, const std::string& name, int number) {
    char file_name[100];
    std::snprintf(file_name, sizeof file_name, "%s.log.%d.gz", name.c_str(), number);
    return dir + file_name;
}

bool gzip_file(const std::string& source, const std::string& archive) {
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

void CompressLogFiles(const ArchiveJob& job) {
    for (int number = job.file_num - 1; number >= 1; --number) {
        if (number == 1) {
            const std::string rotated = job.log_path + ".0";
            if (!gzip_file(job.rotated_file, rotated + ".gz")) {
                VNLOG_WARNING("CompressLogFiles", "Failed to compress log file; file = %s.0!!!", job.log_path.c_str());
                // Kept whole, where a failed compression leaves the rotated file.
                rename(job.rotated_file.c_str(), rotated.c_str());
            } else {
                VNLOG_INFO("CompressLogFiles", "CompressLogFiles = %s.0 successfully.!", job.log_path.c_str());
            }
        }
        const std::string older = archive_path(job.log_dir, job.log_name, number - 1);
        if (access(older.c_str(), F_OK) == 0) {
            rename(older.c_str(), archive_path(job.log_dir, job.log_name, number).c_str());
        }
    }
    sync();
}

bool start_archive_run(ArchiveJob&& job) {
    Archiver& queue = archiver();
    std::lock_guard<std::mutex> guard(queue.lock);
    if (!queue.thread_running) {
        pthread_t thread;
        if (pthread_create(&thread, nullptr, CompressLogThread, nullptr) != 0) return false;
        queue.thread_running = true;
    }
    queue.jobs.push_back(std::move(job));
    return true;
}

void wait_for_compression() {
    Archiver& queue = archiver();
    std::unique_lock<std::mutex> guard(queue.lock);
    queue.idle.wait(guard, [&] { return !queue.thread_running; });
}

}  // namespace vnlog
