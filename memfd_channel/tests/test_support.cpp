/*
 * Gives the channel tests their low-level tools: descriptor and thread counts read from /proc,
 * memfd_ctx records from calloc and malloc, raw Unix-socket ends that speak the wire directly, a
 * seccomp filter that makes chosen system calls fail, and forked children. A start_child child
 * writes its standard output into an anonymous memory file, which wait_child reads after reaping
 * it. spawn_with_output hands back a pipe for read_line to poll, and wait_exit_status reaps that
 * process. send_raw and receive_raw build and take apart one data byte with an optional SCM_RIGHTS
 * header.
 */
#include "test_support.h"

#include "fd_message.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace memfd_test {

namespace {

// Counts the names other than "." and ".." in a folder, or returns -1 when it cannot be opened;
// for /proc/self/fd the open DIR is itself one of the names counted.
int count_entries(const char* folder) {
    DIR* dir = ::opendir(folder);
    if (dir == nullptr) return -1;
    int count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
    }
    ::closedir(dir);
    return count;
}

// Copies the terminating zero too, so the strings come from malloc like the record that holds
// them.
char* heap_copy(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The value-initialised sun_path starts zero-filled and strncpy copies at most one byte less than
// its size, so the path always ends in a zero; a longer path is cut short.
sockaddr_un address_of(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

}  // namespace

int open_descriptor_count() {
    return count_entries("/proc/self/fd") - 1;  // the listing's own descriptor
}

int thread_count() {
    // ThreadSanitizer starts a helper thread of its own at the first thread
    // creation; have it running before anything is counted.
    static const bool runtime_settled = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)runtime_settled;
    return count_entries("/proc/self/task");
}

bool threads_come_down_to(int count) {
    // A joined thread can still be listed for a while: under qemu-user the guest's join
    // returns before the emulator's own thread has ended. The minute only ends a test
    // whose thread never ends.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (thread_count() > count) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool is_cloexec(int fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    return flags >= 0 && (flags & FD_CLOEXEC) != 0;
}

memfd_ctx* new_server_record(const char* name, const std::string& sock_path, uint32_t size) {
    // calloc starts every field not set here at zero; a null name stays null.
    auto* ctx = static_cast<memfd_ctx*>(std::calloc(1, sizeof(memfd_ctx)));
    ctx->name = name != nullptr ? heap_copy(name) : nullptr;
    ctx->sock_path = heap_copy(sock_path);
    ctx->size = size;
    return ctx;
}

memfd_ctx* new_client_record(const std::string& sock_path) {
    auto* ctx = static_cast<memfd_ctx*>(std::calloc(1, sizeof(memfd_ctx)));
    ctx->sock_path = heap_copy(sock_path);
    return ctx;
}

// Atomic acquire load, so a test can poll the flag without a data race against a thread that
// stores it atomically.
uint8_t running_of(const memfd_ctx* ctx) { return __atomic_load_n(&ctx->running, __ATOMIC_ACQUIRE); }

UniqueFd listen_at(const std::string& path) {
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = address_of(path);
    // When bind or listen fails, reset closes the socket and an empty UniqueFd comes back; a
    // backlog of 16 lets several connections wait for accept.
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 16) != 0)
        listener.reset();
    return listener;
}

UniqueFd connect_to(const std::string& path) {
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = address_of(path);
    // A failed connect, e.g. to a path with no listener, likewise returns an empty UniqueFd.
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        connection.reset();
    return connection;
}

// Closing a listener leaves its socket file, so a later bind at this path fails with EADDRINUSE
// until the file is removed.
void make_stale_socket(const std::string& path) {
    UniqueFd gone = listen_at(path);  // closed here, leaving its file behind
}

ReceivedMessage receive_raw(int connection) {
    char data[16];
    iovec vector{data, sizeof data};
    // The union gives the control buffer the alignment of cmsghdr, which CMSG_FIRSTHDR and
    // CMSG_DATA rely on.
    union {
        char bytes[CMSG_SPACE(4 * sizeof(int))];
        cmsghdr align;
    } control{};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control.bytes;
    message.msg_controllen = sizeof control.bytes;

    ReceivedMessage received;
    // MSG_CMSG_CLOEXEC marks each received descriptor close-on-exec; a zero or negative result
    // leaves data and fds empty.
    received.bytes = ::recvmsg(connection, &message, MSG_CMSG_CLOEXEC);
    if (received.bytes <= 0) return received;
    received.data.assign(data, static_cast<std::size_t>(received.bytes));
    // Set when more descriptors arrived than four fit; the kernel does not deliver the rest.
    received.control_truncated = (message.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
        // level and type keep the last header seen, and stay zero for a message without control
        // data.
        received.level = header->cmsg_level;
        received.type = header->cmsg_type;
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            // The payload length gives the count: two descriptors make cmsg_len CMSG_LEN(8), and
            // (CMSG_LEN(8) - CMSG_LEN(0)) / 4 = 2.
            const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            for (std::size_t i = 0; i < count; ++i) {
                int fd;
                // memcpy, because CMSG_DATA need not be aligned for int.
                std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
                received.fds.push_back(fd);
            }
        }
    }
    return received;
}

bool send_raw(int connection, char byte, const std::vector<int>& fds) {
    iovec vector{&byte, 1};
    msghdr message{};
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    std::vector<char> control(CMSG_SPACE(fds.size() * sizeof(int)));
    // The control buffer is attached only when there are descriptors, so an empty list sends a
    // plain byte with no header.
    if (!fds.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_len = CMSG_LEN(fds.size() * sizeof(int));
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        std::memcpy(CMSG_DATA(rights), fds.data(), fds.size() * sizeof(int));
    }
    // MSG_NOSIGNAL makes a send to a closed peer an error instead of SIGPIPE; true means the one
    // byte went.
    return ::sendmsg(connection, &message, MSG_NOSIGNAL) == 1;
}

bool deny_system_calls(const std::vector<DeniedCall>& calls) {
#if defined(__x86_64__)
    constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#elif defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABIO32
    constexpr uint32_t kArch = AUDIT_ARCH_MIPSEL;
#else
    // Other architectures get no filter, and the caller sees false.
    return false;
#endif
    constexpr uint32_t kNumber = offsetof(seccomp_data, nr);
    constexpr uint32_t kCommand = offsetof(seccomp_data, args[1]);  // low half, little-endian
    // Calls made under another architecture, whose numbers mean other calls, are allowed: a
    // matching arch jumps over the allow.
    std::vector<sock_filter> program{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    for (const DeniedCall& call : calls) {
        // Each test reloads what it compares, so every block stands alone.
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kNumber));
        if (call.command < 0) {
            // Without a command, a number match falls through to the EPERM return; a mismatch
            // skips it to the next block.
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call.number), 0, 1));
        } else {
            // With a command, a number mismatch skips load, compare and return; a match loads
            // args[1]'s low 32 bits, where a mismatch skips only the return. For {number, 5},
            // args[1] 5 gets EPERM.
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call.number), 0, 3));
            program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, kCommand));
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<uint32_t>(call.command), 0, 1));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM));
    }
    // Any call no block matched is allowed.
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    // No-new-privileges must be set first so an unprivileged process may install the filter, which
    // children forked later also inherit.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

ChildProcess start_child(const std::function<int()>& body) {
    ChildProcess child;
    // MFD_CLOEXEC keeps the file out of programs the child might exec; the dup2 copy on stdout
    // does not carry the flag.
    child.output = ::memfd_create("child-stdout", MFD_CLOEXEC);
    // Flushing before fork keeps buffered text from being written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    child.pid = ::fork();
    if (child.pid == 0) {
        ::dup2(child.output, STDOUT_FILENO);
        // _exit skips the stdio flush at exit, so stdout is flushed by hand before it.
        const int status = body();
        std::fflush(stdout);
        ::_exit(status);
    }
    return child;
}

ChildResult wait_child(ChildProcess& child) {
    ChildResult result;
    int status = 0;
    // waitpid is retried only when a signal interrupted it.
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exited = WIFEXITED(status);
    result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    // The child's writes moved the shared file offset, so the output is read from the start.
    result.output = read_all_from_start(child.output);
    ::close(child.output);
    child.output = -1;
    return result;
}

pid_t spawn_with_output(const std::vector<std::string>& argv, UniqueFd* output) {
    int ends[2];
    // Both ends are close-on-exec, so the stdout copy made by dup2 is the only one that survives
    // execv.
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    std::vector<char*> args;
    // The pointers point into argv's strings, which stay alive until execv runs.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(ends[1], STDOUT_FILENO);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    output->reset(ends[0]);
    return pid;
}

std::string read_line(int fd, int timeout_ms) {
    std::string line;
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        // A timeout, error or end of file returns what was read so far; reading one byte at a time
        // leaves later lines in the pipe for the next call.
        if (::poll(&ready, 1, timeout_ms) <= 0) return line;
        char c;
        if (::read(fd, &c, 1) != 1 || c == '\n') return line;
        line.push_back(c);
    }
}

int wait_exit_status(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Death by a signal reports 128 plus its number, as a shell does: SIGKILL gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace memfd_test
