// Hand-over throughput and attach latency of the channel, beside a bare
// socketpair SCM_RIGHTS round trip on the same machine as the floor.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include <benchmark/benchmark.h>

#include "fd_message.h"
#include "memfd_channel.h"

namespace {

char* heap_copy(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

struct BenchServer {
    explicit BenchServer(uint32_t size) {
        char pattern[] = "/tmp/memfd_channel_bench.XXXXXX";
        folder = ::mkdtemp(pattern);
        path = folder + "/channel.sock";
        ctx = static_cast<memfd_ctx*>(std::calloc(1, sizeof(memfd_ctx)));
        ctx->name = heap_copy("bench");
        ctx->sock_path = heap_copy(path);
        ctx->size = size;
        if (memfd_server_init(ctx) != 0) std::abort();
    }
    ~BenchServer() {
        memfd_uninit(ctx);
        ::rmdir(folder.c_str());
    }
    std::string folder;
    std::string path;
    memfd_ctx* ctx = nullptr;
};

int receive_descriptor(int connection) {
    memfd_channel::FdMessage message;
    if (::recvmsg(connection, &message.header, MSG_CMSG_CLOEXEC) != 1 || !message.first_control()) return -1;
    int fd;
    std::memcpy(&fd, CMSG_DATA(message.first_control()), sizeof fd);
    return fd;
}

void send_descriptor(int connection, int fd) {
    memfd_channel::FdMessage message('A');
    message.attach(fd);
    ::sendmsg(connection, &message.header, MSG_NOSIGNAL);
}

// Server side: a bare connection takes the descriptor, as fast as the server hands it over.
void BM_ServerHandOvers(benchmark::State& state) {
    BenchServer server(4096);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, server.path.c_str(), sizeof address.sun_path - 1);
    for (auto _ : state) {
        const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::connect(connection, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            state.SkipWithError("connect failed");
        const int fd = receive_descriptor(connection);
        ::close(fd);
        ::close(connection);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ServerHandOvers)->UseRealTime();

// Client side: from memfd_client_init's connect to a mapped block.
void BM_ClientConnectToMapped(benchmark::State& state) {
    BenchServer server(static_cast<uint32_t>(state.range(0)));
    for (auto _ : state) {
        memfd_ctx* client = static_cast<memfd_ctx*>(std::calloc(1, sizeof(memfd_ctx)));
        client->sock_path = heap_copy(server.path);
        const auto started = std::chrono::steady_clock::now();
        if (memfd_client_init(client) != 0) state.SkipWithError("attach failed");
        const auto mapped = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(mapped - started).count());
        memfd_uninit(client);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClientConnectToMapped)->Arg(4096)->Arg(1 << 20)->UseManualTime();

// Floor: one byte and one descriptor over an already connected socketpair, and back.
void BM_SocketpairScmRightsRoundTrip(benchmark::State& state) {
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
    const int memory = ::memfd_create("floor", MFD_CLOEXEC);
    for (auto _ : state) {
        send_descriptor(pair[0], memory);
        const int fd = receive_descriptor(pair[1]);
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations());
    ::close(memory);
    ::close(pair[0]);
    ::close(pair[1]);
}
BENCHMARK(BM_SocketpairScmRightsRoundTrip)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The library prints its fixed lines (one per attach) on standard output;
    // the report goes to standard error so those lines can be discarded.
    benchmark::Initialize(&argc, argv);
    const int null_output = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::fflush(stdout);
    ::dup2(null_output, STDOUT_FILENO);
    ::close(null_output);
    benchmark::ConsoleReporter reporter(::isatty(STDERR_FILENO) ? benchmark::ConsoleReporter::OO_ColorTabular
                                                                : benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
