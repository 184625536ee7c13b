// Client attach against absent servers and fake peers. Attaches that may end
// the process run in a child.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ostream>

#include <gtest/gtest.h>

#include "fd_message.h"
#include "test_support.h"

using namespace memfd_test;

namespace {

// Reachable from a global, so the leak checker at the library's exit() sees no lost record.
memfd_ctx* g_child_client = nullptr;

// ---------------------------------------------------------------------------
// No server to talk to

struct NoServerCase {
    const char* why;
    bool stale_socket_file;
};

void PrintTo(const NoServerCase& c, std::ostream* os) { *os << c.why; }

class ChannelNoServerTest : public ::testing::TestWithParam<NoServerCase> {};

TEST_P(ChannelNoServerTest, ConnectFailsAndTheRecordSaysSo) {
    TempDir dir;
    const std::string path = dir.file("channel.sock");
    if (GetParam().stale_socket_file) make_stale_socket(path);
    const int descriptors = open_descriptor_count();

    memfd_ctx* client = new_client_record(path);
    const char* callers_name = "not the library's to free";
    client->name = const_cast<char*>(callers_name);
    {
        OutputCapture out;
        EXPECT_EQ(memfd_client_init(client), -1);
        EXPECT_EQ(out.text(), "connect()\nmemfd_client_connect failed!\n");
    }
    EXPECT_EQ(client->name, nullptr);
    EXPECT_EQ(client->map_addr, MAP_FAILED);
    EXPECT_EQ(client->thread, pthread_t{});
    EXPECT_EQ(client->sock_fd, -1);
    EXPECT_EQ(memfd_uninit(client), 0);
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

INSTANTIATE_TEST_SUITE_P(Absent, ChannelNoServerTest,
                         ::testing::Values(NoServerCase{"NoSocketFile", false}, NoServerCase{"NobodyListening", true}),
                         [](const auto& info) { return std::string(info.param.why); });

// ---------------------------------------------------------------------------
// What a peer sends, and what the client makes of it

enum class PeerSends {
    nothing,
    byte_without_descriptor,
    other_byte_with_memory_file,
    byte_with_pipe,
    byte_with_two_descriptors,    // room for the second in the control buffer's padding, on 64-bit targets
    byte_with_three_descriptors,  // more than the client's control buffer holds
};

// The client's control buffer holds one descriptor, rounded up to the control header's
// alignment: on 64-bit targets that leaves room for a second descriptor, on 32-bit ones
// (the board) it does not, and a second one cuts the control data short.
constexpr bool kPaddingHoldsSecond = CMSG_SPACE(sizeof(int)) >= CMSG_LEN(2 * sizeof(int));

// Whether this machine reports control data cut short (MSG_CTRUNC) as Linux does;
// qemu-user hands the guest what fits and reports nothing.
bool cut_short_control_data_is_reported() {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    UniqueFd one(pair[0]), other(pair[1]);
    if (!send_raw(one.get(), 'A', {one.get(), one.get(), one.get()})) return false;
    memfd_channel::FdMessage message;
    const ssize_t received = ::recvmsg(other.get(), &message.header, MSG_CMSG_CLOEXEC);
    for (cmsghdr* control = CMSG_FIRSTHDR(&message.header); received == 1 && control != nullptr;
         control = CMSG_NXTHDR(&message.header, control)) {
        for (std::size_t i = 0; i < (control->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(control) + i * sizeof(int), sizeof fd);
            ::close(fd);
        }
    }
    return received == 1 && (message.header.msg_flags & MSG_CTRUNC) != 0;
}

struct PeerCase {
    const char* why;
    PeerSends sends;
    int exit_status;  // 0 attached, 3 attach returned -1, 1 the library ended the process,
                      // 4 a descriptor was left open after the release
    const char* lines;
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.why; }

class ChannelFakePeerTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(ChannelFakePeerTest, ClientHandlesTheMessage) {
    const PeerCase& c = GetParam();
    const bool cut_short = c.sends == PeerSends::byte_with_three_descriptors ||
                           (c.sends == PeerSends::byte_with_two_descriptors && !kPaddingHoldsSecond);
    if (cut_short && !cut_short_control_data_is_reported())
        GTEST_SKIP() << "control data cut short is not reported here (qemu-user)";
    TempDir dir;
    const std::string path = dir.file("peer.sock");
    UniqueFd listener = listen_at(path);
    ASSERT_TRUE(listener);

    ChildProcess child = start_child([&] {
        const int descriptors = open_descriptor_count();
        g_child_client = new_client_record(path);
        const int result = memfd_client_init(g_child_client);
        const int status = result == 0 && g_child_client->size == 8192 ? 0 : 3;
        memfd_uninit(g_child_client);
        return open_descriptor_count() == descriptors ? status : 4;
    });

    UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    ASSERT_TRUE(connection);
    UniqueFd memory(::memfd_create("peer", MFD_CLOEXEC));
    ASSERT_EQ(::ftruncate(memory.get(), 8192), 0);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd pipe_read(ends[0]), pipe_write(ends[1]);
    switch (c.sends) {
        case PeerSends::nothing: break;
        case PeerSends::byte_without_descriptor: EXPECT_TRUE(send_raw(connection.get(), 'A', {})); break;
        case PeerSends::other_byte_with_memory_file:
            EXPECT_TRUE(send_raw(connection.get(), 'Z', {memory.get()}));
            break;
        case PeerSends::byte_with_pipe: EXPECT_TRUE(send_raw(connection.get(), 'A', {pipe_read.get()})); break;
        case PeerSends::byte_with_two_descriptors:
            EXPECT_TRUE(send_raw(connection.get(), 'A', {memory.get(), pipe_read.get()}));
            break;
        case PeerSends::byte_with_three_descriptors:
            EXPECT_TRUE(send_raw(connection.get(), 'A', {memory.get(), pipe_read.get(), pipe_write.get()}));
            break;
    }
    connection.reset();

    const ChildResult result = wait_child(child);
    EXPECT_TRUE(result.exited);
    EXPECT_EQ(result.exit_status, c.exit_status);
    EXPECT_EQ(result.output, c.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ChannelFakePeerTest,
    ::testing::Values(
        PeerCase{"ClosedWithoutMessage", PeerSends::nothing, 1,
                 "Expected a placeholder message data of length 1\n"
                 "Received a message of length 0 instead\n"
                 "exit(EXIT_FAILURE)\n"},
        PeerCase{"ByteWithoutDescriptor", PeerSends::byte_without_descriptor, 1,
                 "Expected one recvmsg() header with a passed memfd fd. Got zero headers!exit(EXIT_FAILURE)\n"},
        PeerCase{"AnyByteValueWithMemoryFile", PeerSends::other_byte_with_memory_file, 0, "memfd size = 8192\n"},
        PeerCase{"DescriptorThatCannotBeMapped", PeerSends::byte_with_pipe, 3, "memfd size = 0\nmmap failed!\n"},
        // The first descriptor is the memory file; the other is closed, not kept open unused.
        // Where the padding has no room for it, the control data was cut short (below).
        kPaddingHoldsSecond
            ? PeerCase{"SecondDescriptorIsClosed", PeerSends::byte_with_two_descriptors, 0, "memfd size = 8192\n"}
            : PeerCase{"SecondDescriptorCutsTheControlDataShort", PeerSends::byte_with_two_descriptors, 3,
                       "recvmsg()\nmemfd_recv_fd failed!\n"},
        // The control data was cut short: the receive fails, and the descriptors that did arrive are closed.
        PeerCase{"TruncatedControlMessage", PeerSends::byte_with_three_descriptors, 3,
                 "recvmsg()\nmemfd_recv_fd failed!\n"}),
    [](const auto& info) { return std::string(info.param.why); });

}  // namespace
