// Helpers of the channel tests: descriptor and thread counts, records, fake
// peers and child processes.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "memfd_channel.h"
#include "testing/test_support.h"

namespace memfd_test {

using vorlen::UniqueFd;

using vorlen_testing::OutputCapture;
using vorlen_testing::read_all_from_start;
using vorlen_testing::TempDir;

int open_descriptor_count();
int thread_count();
// Whether the process's threads come down to `count` or fewer (joined threads can linger).
bool threads_come_down_to(int count);
bool is_cloexec(int fd);

// Records allocated the way callers must: record and strings from malloc.
memfd_ctx* new_server_record(const char* name, const std::string& sock_path, uint32_t size);
memfd_ctx* new_client_record(const std::string& sock_path);
uint8_t running_of(const memfd_ctx* ctx);

// Raw ends of the wire, for fake peers and protocol checks.
UniqueFd listen_at(const std::string& path);
UniqueFd connect_to(const std::string& path);
void make_stale_socket(const std::string& path);

struct ReceivedMessage {
    ssize_t bytes = -1;
    std::string data;
    int level = 0;
    int type = 0;
    std::vector<int> fds;  // owned by the caller
    bool control_truncated = false;
};
// Receives with room for more than the protocol carries, to see extras.
ReceivedMessage receive_raw(int connection);
// One data byte, with the descriptors (if any) in one SCM_RIGHTS header.
bool send_raw(int connection, char byte, const std::vector<int>& fds);

// Makes this process's later calls of one system call fail with EPERM, from now on
// (a seccomp filter: meant for a forked child). With `command` not negative, only
// calls whose second argument equals it fail. False where that cannot be set up.
struct DeniedCall {
    long number;
    long command = -1;
};
bool deny_system_calls(const std::vector<DeniedCall>& calls);

// A forked child whose standard output is kept for the parent.
struct ChildProcess {
    pid_t pid = -1;
    int output = -1;
};
struct ChildResult {
    bool exited = false;
    int exit_status = -1;
    int signal = 0;
    std::string output;
};
// body's result becomes the exit status; the library may also exit() itself.
ChildProcess start_child(const std::function<int()>& body);
ChildResult wait_child(ChildProcess& child);

// Runs argv with its standard output on a pipe; returns the pipe's read end.
pid_t spawn_with_output(const std::vector<std::string>& argv, UniqueFd* output);
std::string read_line(int fd, int timeout_ms);
int wait_exit_status(pid_t pid);

}  // namespace memfd_test
