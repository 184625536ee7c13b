#pragma once

#include <pthread.h>
#include <sys/time.h>
#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "common/unique_fd.h"

namespace vnlog {

using vorlen::UniqueFd;

inline constexpr off_t kRotationSize = 52428800;

// Which file an open descriptor refers to: a different file at the log path is not the log.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
};

// One opened log file. Writers hold a reference while they append to it and look at its path,
// so its descriptor stays open until the last of them is through, whatever has replaced it as
// the log meanwhile; the archive run of a rotated file waits for them before it syncs it.
struct LogFile {
    UniqueFd fd;
    FileIdentity identity;  // the file fd refers to
    std::string path;       // where it was opened
};

// The library's own lock. Writers share it only to take a reference to the log file, never
// across a system call; a rotation, a reopen and a close hold it alone to replace the file.
// One waiting to hold it alone keeps new writers out, so a steady stream of writers cannot
// hold a rotation off, and it waits only for writers taking their reference.
class LogLock {
public:
    LogLock() { init(); }
    // In a forked child: free, whoever held it in the parent (a write lock is its holder's by
    // thread id, which the child's thread does not have).
    void init();
    ~LogLock() { pthread_rwlock_destroy(&lock_); }
    LogLock(const LogLock&) = delete;
    LogLock& operator=(const LogLock&) = delete;

    void lock() { pthread_rwlock_wrlock(&lock_); }
    void unlock() { pthread_rwlock_unlock(&lock_); }
    void lock_shared() { pthread_rwlock_rdlock(&lock_); }
    void unlock_shared() { pthread_rwlock_unlock(&lock_); }

private:
    pthread_rwlock_t lock_;
};

// The one process-wide log record.
struct LogState {
    // Read by the compression thread's diagnostics and settable from any thread.
    std::atomic<int> level{3};
    std::atomic<int> file_num{3};

    int route = 1;  // 0: lines go to standard output; any other value: to the log file
    char log_dir[80] = "./";
    char log_name[20] = "FileLog";
    char log_path[200] = "";
    std::shared_ptr<const LogFile> log_file;  // empty before the first open and in the closed state
    bool ever_opened = false;                 // tells the closed state apart from "never opened"
    // Counts the changes of log_file, so that a writer that saw the log full or gone can tell,
    // once it holds the lock alone, whether another writer has already dealt with it.
    std::atomic<unsigned long> generation{0};
    // One writer at a time rotates or reopens the log; others that found it full or gone wait
    // here, not for the library lock, and find the work done.
    std::mutex repair_lock;
    // Writers holding the lock together all read it; the one that moves it on syncs.
    std::atomic<time_t> last_fsync{0};
    // The second from which a failed append may reopen the log again (see repair_due).
    std::atomic<time_t> next_failure_repair{0};

    // Number of the next rotated file waiting for its archive ("<log_path>.0.<number>"),
    // beyond those that earlier runs left; under the library lock.
    unsigned long next_rotated = 1;
    // The log path whose leftover archive work this process has taken up.
    std::string taken_up;

    // The callers' lock behind VnLogLock; the library never takes it. Initialised at load and
    // never destroyed, so that a lock after a close, or a close under a holder, stays defined.
    pthread_mutex_t log_mutex = PTHREAD_MUTEX_INITIALIZER;
    // Its holder, so that a forked child can tell whether it holds it itself: a lock that
    // another thread held stays locked in the child, where that thread is not.
    std::atomic<pthread_t> log_mutex_holder{};

    // Shared by writers while they take a reference to log_file; held alone for a rename and an
    // open at most, never across a compression or a sync.
    // On a cache line of its own: every writer changes it, while the fields around it are only
    // read, line after line.
    alignas(64) LogLock lock;

    // Turned only by the tests; the shipped library keeps these values.
    alignas(64) off_t rotation_size = kRotationSize;
    void (*read_clock)(timeval* now) = [](timeval* now) { gettimeofday(now, nullptr); };
    // Runs in the archive run once it owns the rotated file, before compressing it.
    std::atomic<void (*)()> before_compression{nullptr};
    // Runs in the archive run while writers still append to the rotated file, at each look.
    std::atomic<void (*)()> waiting_for_writers{nullptr};
    // Runs in an append once it has its place in the gate, before the line goes in.
    std::atomic<void (*)()> inside_append{nullptr};
};

LogState& log_state();

// A forked child starts with a free append gate (writing.cpp).
void reset_append_gate();

// Clears the whole buffer and copies as much of text as fits before its terminating zero.
template <std::size_t N>
void copy_bounded(char (&buffer)[N], const char* text) {
    std::memset(buffer, 0, N);
    std::memcpy(buffer, text, strnlen(text, N - 1));
}

}  // namespace vnlog
