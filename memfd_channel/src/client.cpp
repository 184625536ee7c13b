// Client attach: connects to the server's socket, receives the memory file
// and maps all of it.
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdint>

#include "common/unique_fd.h"
#include "diagnostics.h"
#include "handover.h"
#include "memfd_channel.h"
#include "socket_file.h"

using namespace memfd_channel;
using vorlen::UniqueFd;

namespace {

UniqueFd connect_to_server(memfd_ctx* ctx) {
    UniqueFd connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection) {
        print_line("socket()");
        return connection;
    }
    fill_socket_address(&ctx->sock_addr, ctx->sock_path);
    if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&ctx->sock_addr), sizeof ctx->sock_addr) != 0) {
        print_line("connect()");
        connection.reset();
    }
    return connection;
}

}  // namespace

extern "C" int memfd_client_init(memfd_ctx* ctx) {
    if (ctx == nullptr) {
        print_line("data pointer is null!");
        return -1;
    }
    // The caller's name is dropped, not freed: a client record owns none.
    ctx->name = nullptr;
    ctx->map_addr = MAP_FAILED;
    ctx->thread = 0;
    // memfd_uninit closes mem_fd; it must never see a value the caller left.
    ctx->mem_fd = -1;
    ctx->sock_fd = -1;

    UniqueFd connection = connect_to_server(ctx);
    if (!connection) {
        print_line("memfd_client_connect failed!");
        return -1;
    }
    ctx->sock_fd = connection.get();

    ctx->mem_fd = receive_memory_fd(connection.get());
    // The connection has done its one job, whatever arrived.
    connection.reset();
    ctx->sock_fd = -1;
    if (ctx->mem_fd < 0) {
        print_line("memfd_recv_fd failed!");
        return -1;
    }

    struct stat status;
    if (::fstat(ctx->mem_fd, &status) != 0) {
        print_line("fstat mem_fd failed!");
        return -1;
    }
    ctx->size = static_cast<uint32_t>(status.st_size);
    print_format("memfd size = %d\n", static_cast<int>(ctx->size));

    ctx->map_addr = ::mmap(nullptr, ctx->size, PROT_READ | PROT_WRITE, MAP_SHARED, ctx->mem_fd, 0);
    if (ctx->map_addr == MAP_FAILED) {
        print_line("mmap failed!");
        return -1;
    }
    return 0;
}
