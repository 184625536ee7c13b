#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <shared_mutex>

#include "compression.h"
#include "config.h"
#include "log_state.h"
#include "rotation.h"
#include "vnlog.h"

namespace vnlog {
namespace {

constexpr std::size_t kLineSize = 2048;
constexpr time_t kFsyncInterval = 60;

// The local date and time of a second. Lines come many to a second, so each thread keeps the
// last second it converted: the conversion takes the C library's time-zone lock, which every
// writer would otherwise queue for.
const tm& local_time(time_t seconds) {
    thread_local time_t converted = 0;
    thread_local bool valid = false;
    thread_local tm local{};
    if (!valid || converted != seconds) {
        local = tm{};
        localtime_r(&seconds, &local);
        converted = seconds;
        valid = true;
    }
    return local;
}

void put_digits(char* at, long value, int width) {
    for (char* digit = at + width; digit != at; value /= 10) *--digit = static_cast<char>('0' + value % 10);
}

constexpr std::size_t kStampSize = sizeof "[yyyy/mm/dd-hh:mm:ss:uuuuuu]-" - 1;

// Formats the stamped line; a text too long for the buffer loses its end and the line break.
std::size_t format_line(char (&line)[kLineSize], const timeval& now, const char* text) {
    const tm& local = local_time(now.tv_sec);
    const int year = local.tm_year + 1900;
    const long micros = static_cast<long>(now.tv_usec);
    if (year < 1000 || year > 9999 || micros < 0 || micros > 999999) {
        // Not the usual widths: the general form.
        const int length =
            std::snprintf(line, kLineSize, "[%d/%02d/%02d-%02d:%02d:%02d:%06ld]-%s\n", year, local.tm_mon + 1,
                          local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, micros, text);
        if (length < 0) return 0;
        return std::min(static_cast<std::size_t>(length), kLineSize - 1);
    }
    std::memcpy(line, "[yyyy/mm/dd-hh:mm:ss:uuuuuu]-", kStampSize);
    put_digits(line + 1, year, 4);
    put_digits(line + 6, local.tm_mon + 1, 2);
    put_digits(line + 9, local.tm_mday, 2);
    put_digits(line + 12, local.tm_hour, 2);
    put_digits(line + 15, local.tm_min, 2);
    put_digits(line + 18, local.tm_sec, 2);
    put_digits(line + 21, micros, 6);
    const std::size_t room = kLineSize - 1 - kStampSize;
    const std::size_t length = strnlen(text, room);
    std::memcpy(line + kStampSize, text, length);
    std::size_t size = kStampSize + length;
    if (size < kLineSize - 1) line[size++] = '\n';
    line[size] = '\0';
    return size;
}

// Lets one append into the kernel at a time. More would queue there for the file's lock, where
// writers arriving later and spinning take it ahead of a sleeper until the kernel hands it over
// after a tick or two. A writer that finds the gate taken sleeps here instead; while it sleeps
// the writers running take turns without a system call, so most lines cost their append alone.
// (A counting semaphore would make every leave a wake-up call while anyone waits, which on a
// busy machine doubled the median line.)
//
// A holder that has not left after kStallNanoseconds is off the processor, preempted on its way
// out of its append: the writers waiting for it then go into the kernel beside it, so that one
// stalled writer does not hold up all the others for as long as the machine keeps it waiting.
class AppendGate {
public:
    // Over a hundred times as long as the appends of eight writers queued one after the other.
    static constexpr long kStallNanoseconds = 2000000;

    AppendGate() { reset(); }
    // A forked child starts with the gate free: the writers that held it are not in it.
    void reset() {
        lock_ = PTHREAD_MUTEX_INITIALIZER;
        beside_.store(0);
        alone_.store(false);
    }

    // True with the gate held; false when the writer goes in beside a stalled holder.
    bool enter() {
        if (pthread_mutex_trylock(&lock_) == 0) return true;
        for (;;) {
            timespec until{};
            clock_gettime(CLOCK_REALTIME, &until);
            until.tv_nsec += kStallNanoseconds;
            if (until.tv_nsec >= 1000000000) {
                until.tv_nsec -= 1000000000;
                ++until.tv_sec;
            }
            if (pthread_mutex_timedlock(&lock_, &until) == 0) return true;
            beside_.fetch_add(1);
            if (!alone_.load()) return false;
            beside_.fetch_sub(1);  // the holder is taking a line back: it needs the file alone
        }
    }
    void leave(bool held) {
        if (held) {
            pthread_mutex_unlock(&lock_);
        } else {
            beside_.fetch_sub(1);
        }
    }

    // For the holder: keeps writers from going in beside it and waits for those already in.
    void stand_alone() {
        alone_.store(true);
        while (beside_.load() != 0) sched_yield();
    }
    void stop_standing_alone() { alone_.store(false); }
    // For a writer that went in beside the holder and now needs the file alone.
    void enter_held() { pthread_mutex_lock(&lock_); }

private:
    pthread_mutex_t lock_;
    std::atomic<int> beside_;  // writers in the kernel beside the holder
    std::atomic<bool> alone_;
};

// Never destroyed: a writer may still be appending as the process exits.
AppendGate& append_gate() {
    static AppendGate& gate = *new AppendGate;
    return gate;
}

// Whether this thread is entering or holds the gate: a signal handler that logs on a thread
// inside an append goes through on that thread's place instead of waiting for itself.
thread_local bool g_holds_place = false;

// A place in the gate, given back on every way out of an append, the unwinding of a thread
// cancelled in the middle of it included.
class GatePlace {
public:
    GatePlace() : entered_(!g_holds_place) {
        if (!entered_) return;
        g_holds_place = true;  // before the wait, so that a handler interrupting it does not wait too
        held_ = append_gate().enter();
    }
    ~GatePlace() {
        if (!entered_) return;
        append_gate().leave(held_);
        g_holds_place = false;
    }
    GatePlace(const GatePlace&) = delete;
    GatePlace& operator=(const GatePlace&) = delete;

    // Runs work with no other append of this process in the kernel. In a signal handler on a
    // thread inside an append the place is that append's, which cannot be waited for: the work
    // runs at once.
    template <class Work>
    void alone(Work work) {
        if (!entered_) {
            work();
            return;
        }
        if (!held_) {
            append_gate().leave(false);
            append_gate().enter_held();
            held_ = true;
        }
        struct Standing {
            Standing() { append_gate().stand_alone(); }
            ~Standing() { append_gate().stop_standing_alone(); }
        } standing;
        work();
    }

private:
    const bool entered_;
    bool held_ = false;
};

// A line that met a full disk is taken back: the part of it that went in is cut off again, so
// that no torn line stays and the line after it starts on its own. No other append of this
// process is in the kernel meanwhile: the file ends with that part unless another program
// appended after it; that line is not cut.
void take_back(int fd, const char* data, std::size_t written) {
    struct stat file {};
    char tail[kLineSize];
    if (fstat(fd, &file) != 0 || file.st_size < static_cast<off_t>(written)) return;
    const off_t start = file.st_size - static_cast<off_t>(written);
    if (pread(fd, tail, written, start) == static_cast<ssize_t>(written) && std::memcmp(tail, data, written) == 0) {
        while (ftruncate(fd, start) != 0 && errno == EINTR) {
        }
    }
}

// The log's descriptors are opened for appending, where Linux appends a positioned write too.
// Unlike write(), pwrite() leaves the descriptor's file position alone and so skips the lock
// on it that writers sharing the descriptor would queue for one by one. A line goes in with
// one append or not at all: the rest of a short append would land after other writers' lines.
bool write_all(int fd, const char* data, std::size_t size) {
    GatePlace place;
    if (void (*hook)() = log_state().inside_append.load(std::memory_order_relaxed)) hook();
    ssize_t written;
    do {
        written = pwrite(fd, data, size, 0);
    } while (written < 0 && errno == EINTR);
    if (written == static_cast<ssize_t>(size)) return true;
    if (written > 0) place.alone([&] { take_back(fd, data, static_cast<std::size_t>(written)); });
    return false;
}

enum class Delivery {
    kWritten,    // in the live log file
    kFailed,     // the append failed (a full disk, an I/O error): not in any file
    kMovedAway,  // in a file that another program moved away from log_path
    kLost,       // not written, or written into a file that has since been deleted
};

// What a writer saw of its line and of the log file it went to.
struct Outcome {
    Delivery delivery;
    off_t file_size;           // after the line, when written
    unsigned long generation;  // of the log file the line was meant for
};

// Two system calls per line: the write, then a look at the path, which tells both whether the
// log file is still there (the same file as the descriptor's) and how large it has grown. The
// caller holds a reference to the file, taken when it was the log of that generation.
Outcome append_line(const LogFile* log, unsigned long generation, const char* line, std::size_t size) {
    Outcome outcome{Delivery::kLost, 0, generation};
    if (log == nullptr) return outcome;
    if (!write_all(log->fd.get(), line, size)) {
        outcome.delivery = Delivery::kFailed;
        return outcome;
    }
    FileIdentity at_path;
    if (file_status(AT_FDCWD, log->path.c_str(), &at_path, &outcome.file_size) &&
        at_path.inode == log->identity.inode && at_path.device == log->identity.device) {
        outcome.delivery = Delivery::kWritten;
        return outcome;
    }
    // Missing, or another file in its place (a rotation's new file among them): where did the
    // line go?
    struct stat file {};
    outcome.delivery = fstat(log->fd.get(), &file) == 0 && file.st_nlink == 0 ? Delivery::kLost : Delivery::kMovedAway;
    return outcome;
}

bool settled(const LogState& state, const Outcome& outcome) {
    return outcome.delivery == Delivery::kWritten && outcome.file_size < state.rotation_size;
}

void print_line(const char* line, std::size_t size) { std::fwrite(line, 1, size, stdout); }

// Delivers a line again after a reopen, once, wherever lines now go.
void redeliver(LogState& state, const char* line, std::size_t size) {
    if (state.route == 0) {
        print_line(line, size);
    } else if (state.log_file) {
        write_all(state.log_file->fd.get(), line, size);
    }
}

// Rotates or reopens the log as the outcome asks, unless another writer has done so since the
// line was written. False when a rotation could not open the fresh file. The caller holds the
// library lock alone.
bool repair(LogState& state, const Outcome& outcome, const char* line, std::size_t size) {
    const bool unchanged = state.generation == outcome.generation;
    switch (outcome.delivery) {
        case Delivery::kWritten: return !unchanged || rotate_log(state);
        case Delivery::kMovedAway:
            if (unchanged) recreate_log();
            return true;
        case Delivery::kFailed:
            // The line is lost; the log is reopened unless another writer has done so since.
            if (unchanged) recreate_log();
            return true;
        case Delivery::kLost:
            // Reopened since: the line goes there. Closed since: it is reopened first.
            if ((unchanged || !state.log_file) && !recreate_log()) return true;
            redeliver(state, line, size);
            return true;
    }
    return true;
}

// Appends that fail fail fast, line after line, while the disk stays full: the configuration
// is read again and the log reopened for them once a second at most, not for each line.
bool repair_due(LogState& state, time_t now) {
    time_t due = state.next_failure_repair.load(std::memory_order_relaxed);
    return now >= due && state.next_failure_repair.compare_exchange_strong(due, now + 1);
}

// When more than a minute has passed since the last sync, one writer hands the log file to the
// archive thread to be synced, and goes on; it syncs by itself only if no thread can be started.
void periodic_fsync(LogState& state, const LogFile* log, time_t now) {
    time_t last = state.last_fsync.load(std::memory_order_relaxed);
    if (now - last <= kFsyncInterval || !state.last_fsync.compare_exchange_strong(last, now) || log == nullptr) return;
    ArchiveJob job;
    job.to_sync = UniqueFd(fcntl(log->fd.get(), F_DUPFD_CLOEXEC, 0));
    job.sync_only = true;
    if (!job.to_sync || !start_archive_run(std::move(job))) fsync(log->fd.get());
}

}  // namespace

void reset_append_gate() { append_gate().reset(); }

}  // namespace vnlog

int VnLogWrite(int /*ignored*/, const char* text, int length) {
    using namespace vnlog;
    if (text == nullptr) return 0;

    LogState& state = log_state();
    timeval now{};
    state.read_clock(&now);
    char line[kLineSize];
    const std::size_t size = format_line(line, now, text);

    std::shared_ptr<const LogFile> log;
    unsigned long generation;
    {
        // Held only to take the file: a rotation waits for no append.
        std::shared_lock<LogLock> shared(state.lock);
        if (state.route == 0 || !state.ever_opened) {
            print_line(line, size);
            return length;
        }
        log = state.log_file;
        generation = state.generation;
    }
    const Outcome outcome = append_line(log.get(), generation, line, size);
    if (settled(state, outcome)) {
        periodic_fsync(state, log.get(), now.tv_sec);
        return length;
    }

    if (outcome.delivery == Delivery::kFailed && !repair_due(state, now.tv_sec)) return length;

    // The log is full or gone. One writer repairs it; others that saw the same find it done.
    std::lock_guard<std::mutex> one(state.repair_lock);
    if (state.generation != outcome.generation && outcome.delivery != Delivery::kLost) {
        periodic_fsync(state, log.get(), now.tv_sec);
        return length;
    }
    log.reset();
    std::lock_guard<LogLock> alone(state.lock);
    if (!repair(state, outcome, line, size)) return 0;
    periodic_fsync(state, state.log_file.get(), now.tv_sec);
    return length;
}
