#include "compression.h"

#include <dirent.h>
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
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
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
            while (job.full_file.use_count() > 1) {
                if (void (*hook)() = log_state().waiting_for_writers.load()) hook();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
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

// The rotated files, finished archives and partial archives of one log path, by number.
struct Leftover {
    bool rotated = false;   // "<log_path>.0.<number>"
    bool archived = false;  // "<log_path>.0.<number>.gz", whole
    bool partial = false;   // "<log_path>.0.<number>.gz.tmp", cut off
};

// The folder and the file name of a path joined without a separator.
std::pair<std::string, std::string> split_path(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::map<unsigned long, Leftover> leftovers(const std::string& log_path) {
    std::map<unsigned long, Leftover> found;
    const auto [folder, log_name] = split_path(log_path);
    const std::string prefix = log_name + ".0.";
    std::unique_ptr<DIR, int (*)(DIR*)> listing(opendir(folder.c_str()), closedir);
    if (!listing) return found;
    while (const dirent* entry = readdir(listing.get())) {
        const char* name = entry->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        const char* digits = name + prefix.size();
        const char* end = digits;
        while (*end >= '0' && *end <= '9') ++end;
        if (end == digits || end - digits > 9) continue;
        const unsigned long number = std::strtoul(digits, nullptr, 10);
        if (std::strcmp(end, "") == 0) {
            found[number].rotated = true;
        } else if (std::strcmp(end, ".gz") == 0) {
            found[number].archived = true;
        } else if (std::strcmp(end, ".gz.tmp") == 0) {
            found[number].partial = true;
        }
    }
    return found;
}

std::string numbered_archive(const std::string& log_path, int number) {
    return log_path + "." + std::to_string(number) + ".gz";
}

// Makes the whole archive at packed number 1, moving the archives up to the first free
// number by one (or, when none is free below file_num, dropping the oldest). Moved from the
// top down, a run cut off half-way leaves the free number where it stopped, and the next run
// goes on from there: no archive is moved twice.
void number_archive(const std::string& log_path, int file_num, const std::string& packed) {
    const int last = file_num - 1;
    if (last < 1) {
        unlink(packed.c_str());  // no archive is kept
        return;
    }
    int free_number = 1;
    while (free_number < last && access(numbered_archive(log_path, free_number).c_str(), F_OK) == 0) ++free_number;
    for (int number = free_number; number >= 2; --number) {
        rename(numbered_archive(log_path, number - 1).c_str(), numbered_archive(log_path, number).c_str());
    }
    rename(packed.c_str(), numbered_archive(log_path, 1).c_str());
}

void archive_rotated_file(const ArchiveJob& job, unsigned long number, const Leftover& found) {
    const std::string rotated = rotated_path(job.log_path, number);
    const std::string packed = rotated + ".gz";
    if (found.partial) unlink((packed + ".tmp").c_str());
    if (!found.rotated && !found.archived) return;
    if (found.archived) {
        // Cut off between its archive's renaming and its own removal.
        if (found.rotated) unlink(rotated.c_str());
    } else if (job.file_num < 2) {
        // Kept uncompressed, as a rotation with one retained file keeps it.
        rename(rotated.c_str(), (job.log_path + ".0").c_str());
        return;
    } else if (!gzip_file(rotated, packed)) {
        VNLOG_WARNING("CompressLogFiles", "Failed to compress log file; file = %s.0!!!", job.log_path.c_str());
        // Kept whole, where a failed compression leaves the rotated file.
        rename(rotated.c_str(), (job.log_path + ".0").c_str());
        return;
    } else {
        VNLOG_INFO("CompressLogFiles", "CompressLogFiles = %s.0 successfully.!", job.log_path.c_str());
    }
    number_archive(job.log_path, job.file_num, packed);
}

}  // namespace

std::string rotated_path(const std::string& log_path, unsigned long number) {
    return log_path + ".0." + std::to_string(number);
}

std::string archive_path(const std::string& dir, const std::string& name, int number) {
    char file_name[100];
    std::snprintf(file_name, sizeof file_name, "%s.log.%d.gz", name.c_str(), number);
    return dir + file_name;
}

bool gzip_file(const std::string& source, const std::string& archive) {
    UniqueFd input(open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!input) return false;
    const std::string partial = archive + ".tmp";
    UniqueFd output(open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!output) return false;
    if (!write_archive(input.get(), output.get()) || rename(partial.c_str(), archive.c_str()) != 0) {
        unlink(partial.c_str());
        return false;
    }
    unlink(source.c_str());
    return true;
}

void CompressLogFiles(const ArchiveJob& job) {
    for (const auto& [number, found] : leftovers(job.log_path)) {
        if (number > job.up_to) break;  // a later rotation's, which writers may still append to
        archive_rotated_file(job, number, found);
    }
    sync();
}

void take_up_leftovers(LogState& state) {
    if (state.taken_up == state.log_path) return;
    state.taken_up = state.log_path;
    const std::map<unsigned long, Leftover> found = leftovers(state.log_path);
    state.next_rotated = found.empty() ? 1 : found.rbegin()->first + 1;
    if (found.empty()) return;
    ArchiveJob job;
    job.file_num = state.file_num.load(std::memory_order_relaxed);
    job.log_path = state.log_path;
    job.up_to = found.rbegin()->first;
    // Without a thread the next rotation's run takes them up.
    start_archive_run(std::move(job));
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

void before_fork_archiving() { archiver().lock.lock(); }

void after_fork_archiving(bool in_child) {
    Archiver& queue = archiver();
    if (in_child) {
        queue.jobs.clear();
        queue.thread_running = false;
        // Waiters of the parent's (VnLogClose) would be waited for by a notify in the child.
        new (&queue.idle) std::condition_variable;
    }
    queue.lock.unlock();
}

}  // namespace vnlog
