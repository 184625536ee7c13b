#include "log_state.h"

#include <sys/wait.h>

#include <mutex>

#include "compression.h"
#include "diagnostics.h"
#include "vnlog.h"

namespace vnlog {

void LogLock::init() {
    pthread_rwlockattr_t attributes;
    pthread_rwlockattr_init(&attributes);
#ifdef PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP
    pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
#endif
    pthread_rwlock_init(&lock_, &attributes);
    pthread_rwlockattr_destroy(&attributes);
}

namespace {

// A fork takes every lock of the library first, so that the child gets the state whole, and
// the child starts with them free: the threads that held them or waited for them, writers
// inside the gate and the archive thread among them, are not in it. Order as the library
// takes them: the repair lock, the library lock, the archive queue.
void before_fork() {
    LogState& state = log_state();
    state.repair_lock.lock();
    state.lock.lock();
    before_fork_archiving();
}

void after_fork_in_parent() {
    LogState& state = log_state();
    after_fork_archiving(false);
    state.lock.unlock();
    state.repair_lock.unlock();
}

void after_fork_in_child() {
    LogState& state = log_state();
    after_fork_archiving(true);
    // glibc knows a write lock's holder by thread id, which differs in the child, so the lock
    // is made anew; the unlock before tells lock checkers (ThreadSanitizer) that it is free.
    state.lock.unlock();
    state.lock.init();
    state.repair_lock.unlock();
    reset_append_gate();
    // The callers' lock is kept only when the thread that forked holds it.
    if (!pthread_equal(state.log_mutex_holder.load(), pthread_self())) {
        state.log_mutex = PTHREAD_MUTEX_INITIALIZER;
        state.log_mutex_holder.store(pthread_t{});
    }
}

}  // namespace

LogState& log_state() {
    // Never destroyed: other threads may still log while the process exits.
    static LogState* const state = [] {
        LogState* created = new LogState;
        pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
        return created;
    }();
    return *state;
}

}  // namespace vnlog

using vnlog::log_state;

void SetLogLevel(int level) { log_state().level.store(level, std::memory_order_relaxed); }
int GetLogLevel(void) { return log_state().level.load(std::memory_order_relaxed); }
void SetLogFileNum(int count) { log_state().file_num.store(count, std::memory_order_relaxed); }
int GetLogFileNum(void) { return log_state().file_num.load(std::memory_order_relaxed); }

int VnLogLock(void) {
    vnlog::LogState& state = log_state();
    const int result = VnPthreadMutexLock(&state.log_mutex);
    if (result == 0) state.log_mutex_holder.store(pthread_self());
    return result;
}

int VnLogUnLock(void) {
    vnlog::LogState& state = log_state();
    if (pthread_equal(state.log_mutex_holder.load(), pthread_self())) state.log_mutex_holder.store(pthread_t{});
    return VnPthreadMutexUnLock(&state.log_mutex);
}

int VnLogClose(void) {
    vnlog::LogState& state = log_state();
    {
        std::lock_guard<vnlog::LogLock> alone(state.lock);
        state.log_file.reset();  // closed once the writers still appending to it are through
        ++state.generation;
        state.next_failure_repair = 0;  // the next line reopens the log
    }
    // The archives are complete once the log is closed. Writers may reopen the log meanwhile:
    // the library lock is not held, so none of them waits for a compression.
    vnlog::wait_for_compression();
    // The callers' mutex is not destroyed: a thread may lock it after the close, or hold it now.
    return 0;
}

int DetectSystemResult(int status) {
    if (status == -1) {
        VNLOG_ERROR("DetectSystemResult", "system: system error!");
        return -1;
    }
    if (!WIFEXITED(status)) {
        VNLOG_ERROR("DetectSystemResult", "system: exit status = [%d]\n", WEXITSTATUS(status));
        return -1;
    }
    if (WEXITSTATUS(status) != 0) {
        VNLOG_ERROR("DetectSystemResult", "system: run shell script fail, script exit code: %d\n", WEXITSTATUS(status));
        return -1;
    }
    return 0;
}

int VnPthreadMutexInit(pthread_mutex_t* mutex, const pthread_mutexattr_t* attr) {
    return pthread_mutex_init(mutex, attr);
}
int VnPthreadMutexLock(pthread_mutex_t* mutex) { return pthread_mutex_lock(mutex); }
int VnPthreadMutexUnLock(pthread_mutex_t* mutex) { return pthread_mutex_unlock(mutex); }
int VnPthreadMutexDestroy(pthread_mutex_t* mutex) { return pthread_mutex_destroy(mutex); }
