// Release of a server or client record.
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "diagnostics.h"
#include "memfd_channel.h"
#include "running_flag.h"

using namespace memfd_channel;

namespace {

void stop_accept_thread(memfd_ctx* ctx) {
    // Shutting the listener down wakes an accept that would otherwise wait
    // out its one-second time-out. Only the side that cleared the flag may
    // touch the listener: the other side has already given it up.
    const bool stopped_here = running_clear(ctx);
    if (stopped_here) ::shutdown(ctx->sock_fd, SHUT_RDWR);
    ::pthread_join(ctx->thread, nullptr);
    ctx->thread = 0;
    if (stopped_here) ::close(ctx->sock_fd);
}

}  // namespace

extern "C" int memfd_uninit(memfd_ctx* ctx) {
    if (ctx == nullptr) {
        print_line("data pointer is null!");
        return -1;
    }
    if (ctx->thread != 0) {
        // The accept thread has closed the memory file on its way out.
        stop_accept_thread(ctx);
    } else if (ctx->mem_fd >= 0) {
        ::close(ctx->mem_fd);
    }
    if (ctx->map_addr != MAP_FAILED && ::munmap(ctx->map_addr, ctx->size) != 0) print_line("munmap failed!");
    std::free(ctx->name);
    std::free(ctx->sock_path);
    std::free(ctx);
    return 0;
}
