// Server start and accept thread: creates the sealed memory file, maps it,
// listens on the socket path and hands the memory file to each client.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "common/unique_fd.h"
#include "diagnostics.h"
#include "handover.h"
#include "memfd_channel.h"
#include "running_flag.h"
#include "socket_file.h"

using namespace memfd_channel;
using vorlen::UniqueFd;

namespace {

constexpr int kListenBacklog = 128;
constexpr useconds_t kAcceptRetryPauseUs = 100000;

// Sealed against shrinking and growing: a client that could resize the file
// would make every other mapping of it fault with SIGBUS.
constexpr int kMemorySeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

int create_memory_file(memfd_ctx* ctx) {
    if (ctx->name == nullptr) {
        print_line("data pointer is null!");
        ctx->mem_fd = -1;
        return -1;
    }
    UniqueFd memory(::memfd_create(ctx->name, MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!memory) {
        print_line("memfd_create()");
        ctx->mem_fd = -1;
        return -1;
    }
    if (::ftruncate(memory.get(), static_cast<off_t>(ctx->size)) != 0) {
        print_line("ftruncate()");
        ctx->mem_fd = -1;
        return -1;
    }
    if (::fcntl(memory.get(), F_ADD_SEALS, kMemorySeals) != 0) {
        print_line("fcntl()");
        ctx->mem_fd = -1;
        return -1;
    }
    ctx->mem_fd = memory.release();
    return 0;
}

int create_listening_socket(memfd_ctx* ctx) {
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) {
        print_line("socket()");
        ctx->sock_fd = -1;
        return -1;
    }

    // Bounds each accept, so the thread looks at the running flag at least once a second.
    const timeval accept_timeout{1, 0};
    if (::setsockopt(listener.get(), SOL_SOCKET, SO_RCVTIMEO, &accept_timeout, sizeof accept_timeout) != 0)
        print_line("set accept timeout fail!");

    fill_socket_address(&ctx->sock_addr, ctx->sock_path);
    const char* bound_path = ctx->sock_addr.sun_path;
    remove_stale_socket(ctx->sock_addr);

    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&ctx->sock_addr), sizeof ctx->sock_addr) != 0) {
        print_line("bind()");
        ctx->sock_fd = -1;
        return -1;
    }
    const SocketFileMark mark = mark_socket_file(bound_path);
    // Owner-only before listen(): until then every connect is refused, so no
    // other user can reach the socket in between.
    if (::chmod(bound_path, S_IRUSR | S_IWUSR) != 0) {
        print_line("chmod()");
        remove_socket_file(bound_path, mark);
        ctx->sock_fd = -1;
        return -1;
    }
    if (::listen(listener.get(), kListenBacklog) != 0) {
        print_line("listen()");
        remove_socket_file(bound_path, mark);
        ctx->sock_fd = -1;
        return -1;
    }
    ctx->sock_fd = listener.release();
    return 0;
}

}  // namespace

extern "C" int memfd_server_init(memfd_ctx* ctx) {
    if (ctx == nullptr) {
        print_line("data pointer is null!");
        return -1;
    }
    ctx->map_addr = MAP_FAILED;
    // Until the socket step has run there is no socket; memfd_uninit relies on -1 here.
    ctx->sock_fd = -1;

    if (create_memory_file(ctx) != 0) {
        print_line("memfd_syscall_create failed!");
        return -1;
    }

    ctx->map_addr = ::mmap(nullptr, ctx->size, PROT_READ | PROT_WRITE, MAP_SHARED, ctx->mem_fd, 0);
    if (ctx->map_addr == MAP_FAILED) {
        print_line("mmap failed!");
        return -1;
    }

    if (create_listening_socket(ctx) != 0) {
        print_line("memfd_server_create failed!");
        return -1;
    }

    running_store(ctx, true);
    const int error = ::pthread_create(&ctx->thread, nullptr, memfd_server_thread, ctx);
    if (error != 0) {
        print_line("create memfd_server_thread failed!");
        ctx->thread = 0;
        running_store(ctx, false);
        // Nobody will ever serve this socket; clients must not queue on it.
        remove_socket_file(ctx->sock_addr.sun_path, mark_socket_file(ctx->sock_addr.sun_path));
        ::close(ctx->sock_fd);
        ctx->sock_fd = -1;
        return error;
    }
    return 0;
}

extern "C" void* memfd_server_thread(void* arg) {
    memfd_ctx* ctx = static_cast<memfd_ctx*>(arg);
    const char* bound_path = ctx->sock_addr.sun_path;
    const SocketFileMark mark = mark_socket_file(bound_path);

    while (running_load(ctx)) {
        UniqueFd connection(::accept4(ctx->sock_fd, nullptr, nullptr, SOCK_CLOEXEC));
        if (!connection) {
            // memfd_uninit shuts the listener down to end this wait early.
            if (!running_load(ctx)) break;
            ::usleep(kAcceptRetryPauseUs);
            continue;
        }
        if (!peer_is_trusted(connection.get())) continue;
        const SendResult result = send_memory_fd(connection.get(), ctx->mem_fd);
        connection.reset();
        if (result == SendResult::failed) {
            print_line("memfd_send_fd failed!");
            break;
        }
    }

    print_line("memfd_server_thread will exit!");
    remove_socket_file(bound_path, mark);
    if (ctx->mem_fd >= 0) ::close(ctx->mem_fd);
    // The number may belong to another file soon; nobody may close it again.
    ctx->mem_fd = -1;
    // If memfd_uninit cleared the flag first it may be shutting the listener
    // down right now, so it closes the listener after the join instead.
    if (running_clear(ctx)) ::close(ctx->sock_fd);
    return nullptr;
}
