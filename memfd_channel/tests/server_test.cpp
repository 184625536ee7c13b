// Server start, accept thread and teardown.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <ostream>

#include <gtest/gtest.h>

#include "test_support.h"

using namespace memfd_test;

namespace {

// Offset times 7 plus 3, cut to 8 bits: offset 0 gives 3, offset 1 gives 10, offset 40 gives 283 -
// 256 = 27; the pattern repeats every 256 bytes.
uint8_t pattern_byte(uint32_t offset) { return static_cast<uint8_t>(offset * 7 + 3); }

void fill_pattern(void* block, uint32_t size) {
    auto* bytes = static_cast<uint8_t*>(block);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = pattern_byte(i);
}

// With inverted set, each byte must be the complement of the pattern, which is what the client
// child leaves after flipping every byte: offset 0 then expects 252 instead of 3.
bool holds_pattern(const void* block, uint32_t size, bool inverted) {
    const auto* bytes = static_cast<const uint8_t*>(block);
    for (uint32_t i = 0; i < size; ++i) {
        const uint8_t expected = inverted ? static_cast<uint8_t>(~pattern_byte(i)) : pattern_byte(i);
        if (bytes[i] != expected) return false;
    }
    return true;
}

// lstat does not follow a symbolic link, so a link counts as present even when its target is gone.
bool exists(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// Returns 0 when nothing is at the path, so masking with S_IFMT also gives 0 for an absent file.
mode_t file_mode(const std::string& path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode : 0;
}

// Two descriptors refer to the same memory file exactly when their inode numbers match; 0 stands
// for a failed fstat.
ino_t inode_of(int fd) {
    struct stat status;
    return ::fstat(fd, &status) == 0 ? status.st_ino : 0;
}

// A descriptor number that is not open and that nothing in the test will get.
int closed_descriptor_number() {
    // Starts at 4000 and steps up until fcntl fails, giving the first number at or above 4000 that
    // is not open.
    int fd = 4000;
    while (::fcntl(fd, F_GETFD) != -1) ++fd;
    return fd;
}

class ChannelServerTest : public ::testing::Test {
protected:
    // EXPECT rather than ASSERT, so a failed start is reported and the record is still returned to
    // the caller.
    memfd_ctx* start_server(uint32_t size, const std::string& path) {
        memfd_ctx* server = new_server_record("channel", path, size);
        EXPECT_EQ(memfd_server_init(server), 0);
        return server;
    }

    // Attaches a client in this process; the attach prints its size line.
    memfd_ctx* attach(const std::string& path) {
        // The expected size line is built from client->size, so it checks that the printed size
        // matches the size stored in the record.
        memfd_ctx* client = new_client_record(path);
        OutputCapture out;
        EXPECT_EQ(memfd_client_init(client), 0);
        EXPECT_EQ(out.text(), "memfd size = " + std::to_string(client->size) + "\n");
        return client;
    }

    TempDir dir;
    std::string path = dir.file("channel.sock");
};

// ---------------------------------------------------------------------------
// Null records

struct NullRecordCase {
    const char* call;
    // Each case calls one of the three entry points with a null record.
    int (*entry)(memfd_ctx*);
};

void PrintTo(const NullRecordCase& c, std::ostream* os) { *os << c.call; }

class ChannelNullRecordTest : public ::testing::TestWithParam<NullRecordCase> {};

TEST_P(ChannelNullRecordTest, PrintsAndFails) {
    OutputCapture out;
    // Every entry point must refuse a null record with -1 and exactly one diagnostic line.
    EXPECT_EQ(GetParam().entry(nullptr), -1);
    EXPECT_EQ(out.text(), "data pointer is null!\n");
}

INSTANTIATE_TEST_SUITE_P(EveryEntry, ChannelNullRecordTest,
                         ::testing::Values(NullRecordCase{"ServerInit", memfd_server_init},
                                           NullRecordCase{"ClientInit", memfd_client_init},
                                           NullRecordCase{"Uninit", memfd_uninit}),
                         [](const auto& info) { return std::string(info.param.call); });

// ---------------------------------------------------------------------------
// Failed starts: what is printed, what the record holds, and that uninit
// afterwards leaves no descriptor behind.

struct StartFailureCase {
    const char* why;
    const char* name;
    const char* socket_name;  // inside the test folder
    uint32_t size;
    const char* lines;
    // mapped and memory_file_open record how far the start got before it failed; uninit must
    // release whatever it reached.
    bool mapped;
    bool memory_file_open;
};

void PrintTo(const StartFailureCase& c, std::ostream* os) { *os << c.why; }

class ChannelStartFailureTest : public ChannelServerTest, public ::testing::WithParamInterface<StartFailureCase> {};

TEST_P(ChannelStartFailureTest, FailsWithItsLinesAndReleasesEverything) {
    const StartFailureCase& c = GetParam();
    const std::string socket_path = dir.file(c.socket_name);
    // The count is taken before the record exists, so after uninit the process must hold exactly
    // as many descriptors as before.
    const int descriptors = open_descriptor_count();

    memfd_ctx* server = new_server_record(c.name, socket_path, c.size);
    {
        OutputCapture out;
        EXPECT_EQ(memfd_server_init(server), -1);
        EXPECT_EQ(out.text(), c.lines);
    }
    // Whatever the failure, the socket descriptor stays -1, no thread is recorded, running stays 0
    // and no socket file is left behind.
    EXPECT_EQ(server->map_addr != MAP_FAILED, c.mapped);
    EXPECT_EQ(server->mem_fd >= 0, c.memory_file_open);
    EXPECT_EQ(server->sock_fd, -1);
    EXPECT_EQ(server->thread, pthread_t{});
    EXPECT_EQ(running_of(server), 0);
    EXPECT_FALSE(exists(socket_path));

    EXPECT_EQ(memfd_uninit(server), 0);
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

// The cases fail at successive steps: a null name fails before any memory file exists; size 0
// creates the memory file but cannot map it; a missing folder gets as far as mapping and fails at
// bind.
INSTANTIATE_TEST_SUITE_P(Start, ChannelStartFailureTest,
                         ::testing::Values(StartFailureCase{"NullName", nullptr, "channel.sock", 4096,
                                                            "data pointer is null!\nmemfd_syscall_create failed!\n",
                                                            false, false},
                                           StartFailureCase{"SizeZeroCannotBeMapped", "channel", "channel.sock", 0,
                                                            "mmap failed!\n", false, true},
                                           StartFailureCase{"FolderMissing", "channel", "missing/channel.sock", 4096,
                                                            "bind()\nmemfd_server_create failed!\n", true, true}),
                         [](const auto& info) { return std::string(info.param.why); });

// A step that fails inside the start names its own call. The failure is made by
// a filter on the call in a child process, since nothing outside can make it fail.

struct FailedCallCase {
    const char* why;
    // Each entry names a system call number and, where given, a second value such as F_ADD_SEALS
    // that narrows the denial to that use of the call.
    std::vector<DeniedCall> calls;
    const char* lines;
};

void PrintTo(const FailedCallCase& c, std::ostream* os) { *os << c.why; }

// The C library may change a mode through either call.
// 32-bit targets make these calls in their 64-bit-offset forms.
#ifdef SYS_fcntl64
constexpr long kFcntl = SYS_fcntl64;
constexpr long kFtruncate = SYS_ftruncate64;
#else
constexpr long kFcntl = SYS_fcntl;
constexpr long kFtruncate = SYS_ftruncate;
#endif
#ifdef SYS_chmod
// Where SYS_chmod exists both calls are denied, since either may carry the mode change; otherwise
// fchmodat alone is.
const std::vector<DeniedCall> kModeChanges{{SYS_chmod}, {SYS_fchmodat}};
#else
const std::vector<DeniedCall> kModeChanges{{SYS_fchmodat}};
#endif

class ChannelFailedCallTest : public ChannelServerTest, public ::testing::WithParamInterface<FailedCallCase> {};

TEST_P(ChannelFailedCallTest, NamesTheCallThatFailed) {
    const FailedCallCase& c = GetParam();
    ChildProcess child = start_child([&] {
        // Exit status 10 marks that no filter could be installed, which the parent turns into a
        // skip.
        if (!deny_system_calls(c.calls)) return 10;
        memfd_ctx* server = new_server_record("channel", path, 4096);
        const int result = memfd_server_init(server);
        memfd_uninit(server);
        // Success means the start returned -1 and no socket file was left at the path.
        return result == -1 && !exists(path) ? 0 : 11;
    });
    const ChildResult result = wait_child(child);
    if (result.exit_status == 10) GTEST_SKIP() << "no seccomp filter can be installed here (qemu-user refuses one)";
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, c.lines);
}

// Sealing denies fcntl only with F_ADD_SEALS, so other fcntl calls in the start still work and the
// failure lands on the sealing step.
INSTANTIATE_TEST_SUITE_P(
    Start, ChannelFailedCallTest,
    ::testing::Values(FailedCallCase{"Sealing", {{kFcntl, F_ADD_SEALS}}, "fcntl()\nmemfd_syscall_create failed!\n"},
                      FailedCallCase{"Sizing", {{kFtruncate}}, "ftruncate()\nmemfd_syscall_create failed!\n"},
                      FailedCallCase{"OwnerOnlyMode", kModeChanges, "chmod()\nmemfd_server_create failed!\n"}),
    [](const auto& info) { return std::string(info.param.why); });

// Lines printed by several threads at once never run into one another.
TEST(ChannelDiagnostics, LinesOfConcurrentThreadsStayWhole) {
    // 8 threads times 5000 calls each must print 40000 complete lines.
    constexpr int kThreads = 8;
    constexpr int kCalls = 5000;
    std::string printed;
    {
        OutputCapture out;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([] {
                // Each uninit of a null record prints one line, so the threads print concurrently
                // without any server involved.
                for (int i = 0; i < kCalls; ++i) memfd_uninit(nullptr);
            });
        }
        for (std::thread& thread : threads) thread.join();
        printed = out.text();
    }
    int whole = 0;
    int broken = 0;
    // Splits the captured text at each newline; a line that is not exactly the message counts as
    // broken, as does any mix of two threads' text.
    for (std::size_t begin = 0, end; (end = printed.find('\n', begin)) != std::string::npos; begin = end + 1)
        (printed.compare(begin, end - begin, "data pointer is null!") == 0 ? whole : broken) += 1;
    EXPECT_EQ(whole, kThreads * kCalls);
    EXPECT_EQ(broken, 0);
}

// ---------------------------------------------------------------------------
// What stands at the socket path: only a stale socket may be replaced.

enum class Occupant { nothing, stale_socket, regular_file, folder, link_to_stale_socket, live_server };

// starts tells whether the server may take the path; every refused start must leave the occupant's
// file type unchanged.
struct OccupantCase {
    const char* why;
    Occupant occupant;
    const char* socket_name;
    bool starts;
};

void PrintTo(const OccupantCase& c, std::ostream* os) { *os << c.why; }

class ChannelSocketPathTest : public ChannelServerTest, public ::testing::WithParamInterface<OccupantCase> {};

TEST_P(ChannelSocketPathTest, StartsOnlyWhereNoFileOrServerWouldBeLost) {
    const OccupantCase& c = GetParam();
    const std::string socket_path = dir.file(c.socket_name);
    memfd_ctx* live = nullptr;
    switch (c.occupant) {
        case Occupant::nothing: break;
        case Occupant::stale_socket: make_stale_socket(socket_path); break;
        // The descriptor closes at the end of this statement, leaving an empty regular file at the
        // path.
        case Occupant::regular_file: UniqueFd(::open(socket_path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)); break;
        case Occupant::folder: ASSERT_EQ(::mkdir(socket_path.c_str(), 0700), 0); break;
        case Occupant::link_to_stale_socket:
            make_stale_socket(dir.file("elsewhere.sock"));
            // The link points at a stale socket, yet lstat sees the link itself, and the server
            // must keep it.
            ASSERT_EQ(::symlink(dir.file("elsewhere.sock").c_str(), socket_path.c_str()), 0);
            break;
        case Occupant::live_server: live = start_server(4096, socket_path); break;
    }
    // The occupant's type is recorded before the start, so a refused start can be shown to leave
    // the same kind of file there.
    const mode_t occupant_type = file_mode(socket_path) & S_IFMT;

    memfd_ctx* server = new_server_record("channel", socket_path, 4096);
    {
        OutputCapture out;
        EXPECT_EQ(memfd_server_init(server), c.starts ? 0 : -1);
        EXPECT_EQ(out.text(), c.starts ? "" : "bind()\nmemfd_server_create failed!\n");
    }

    if (c.starts) {
        // A started server's socket must have owner-only mode 0600.
        EXPECT_EQ(file_mode(socket_path), S_IFSOCK | 0600);
        std::memcpy(server->map_addr, "served", 7);
        memfd_ctx* client = attach(socket_path);
        EXPECT_STREQ(static_cast<const char*>(client->map_addr), "served");
        EXPECT_EQ(memfd_uninit(client), 0);
    } else {
        EXPECT_EQ(file_mode(socket_path) & S_IFMT, occupant_type);
    }
    {
        OutputCapture out;
        EXPECT_EQ(memfd_uninit(server), 0);
    }
    // Only a server that started owns the socket file, so only then must uninit remove it.
    if (c.starts) {
        EXPECT_FALSE(exists(socket_path));
    }

    // With a live server present, a client must still reach it and read what it wrote after the
    // other start was refused.
    if (live != nullptr) {
        // The refused start must not have taken the path from the live server.
        std::memcpy(live->map_addr, "still here", 11);
        memfd_ctx* client = attach(socket_path);
        EXPECT_STREQ(static_cast<const char*>(client->map_addr), "still here");
        EXPECT_EQ(memfd_uninit(client), 0);
        OutputCapture out;
        EXPECT_EQ(memfd_uninit(live), 0);
    }
}

// The percent-sign case shows the socket name is used as it stands, not as a format string.
INSTANTIATE_TEST_SUITE_P(
    Occupants, ChannelSocketPathTest,
    ::testing::Values(OccupantCase{"NothingThere", Occupant::nothing, "channel.sock", true},
                      OccupantCase{"StaleSocketOfEarlierServer", Occupant::stale_socket, "channel.sock", true},
                      OccupantCase{"PercentSignsTakenAsTheyStand", Occupant::nothing, "%s%d%n.sock", true},
                      OccupantCase{"RegularFileIsKept", Occupant::regular_file, "channel.sock", false},
                      OccupantCase{"FolderIsKept", Occupant::folder, "channel.sock", false},
                      OccupantCase{"LinkIsKept", Occupant::link_to_stale_socket, "channel.sock", false},
                      OccupantCase{"LiveServerKeepsItsPath", Occupant::live_server, "channel.sock", false}),
    [](const auto& info) { return std::string(info.param.why); });

TEST_F(ChannelServerTest, LongPathBindsItsFirst107CharactersAndLeavesTheFullPathAlone) {
    // About 160 characters, far more than sun_path holds; only the first 107 characters are bound,
    // leaving room for the terminating NUL in the 108-byte field.
    const std::string full_path = dir.file(std::string(160 - dir.path().size(), 'p'));
    const std::string bound_path = full_path.substr(0, 107);
    {
        // The block closes the descriptor at once, leaving a regular file at the full path that
        // must survive the start and the stop.
        UniqueFd keep(::open(full_path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
        ASSERT_TRUE(keep);
    }

    memfd_ctx* server = start_server(4096, full_path);
    EXPECT_EQ(file_mode(bound_path), S_IFSOCK | 0600);
    EXPECT_TRUE(S_ISREG(file_mode(full_path)));

    std::memcpy(server->map_addr, "long way", 9);
    memfd_ctx* client = attach(full_path);
    EXPECT_STREQ(static_cast<const char*>(client->map_addr), "long way");
    EXPECT_EQ(memfd_uninit(client), 0);
    {
        OutputCapture out;
        EXPECT_EQ(memfd_uninit(server), 0);
    }
    // Uninit removes the shortened socket path it bound, never the file at the full path.
    EXPECT_FALSE(exists(bound_path));
    EXPECT_TRUE(S_ISREG(file_mode(full_path)));
}

// ---------------------------------------------------------------------------
// Serving

class ChannelRoundTripTest : public ChannelServerTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ChannelRoundTripTest, ServerAndClientProcessSeeEachOthersWrites) {
    const uint32_t size = GetParam();
    memfd_ctx* server = start_server(size, path);
    ASSERT_NE(server->map_addr, MAP_FAILED);
    // The server fills the block; the child checks the pattern, flips every byte, and the parent
    // checks for the inverted pattern through its own mapping.
    fill_pattern(server->map_addr, size);

    ChildProcess child = start_child([&] {
        memfd_ctx* client = new_client_record(path);
        if (memfd_client_init(client) != 0) return 10;
        // Exit codes 10 to 13 tell which step in the child failed.
        if (client->size != size) return 11;
        if (!holds_pattern(client->map_addr, size, false)) return 12;
        auto* bytes = static_cast<uint8_t*>(client->map_addr);
        for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(~bytes[i]);
        return memfd_uninit(client) == 0 ? 0 : 13;
    });
    const ChildResult result = wait_child(child);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, "memfd size = " + std::to_string(size) + "\n");
    EXPECT_TRUE(holds_pattern(server->map_addr, size, true));

    OutputCapture out;
    EXPECT_EQ(memfd_uninit(server), 0);
    // Stopping the server prints the accept thread's one exit line.
    EXPECT_EQ(out.text(), "memfd_server_thread will exit!\n");
}

// Sizes of one byte, 4096, and 65537, which is one more than 16 times 4096, so the last page is
// only partly used.
INSTANTIATE_TEST_SUITE_P(Sizes, ChannelRoundTripTest, ::testing::Values(1u, 4096u, 65537u),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST_F(ChannelServerTest, DescriptorsAreCloseOnExecAndTheMemoryFileCannotBeResized) {
    const int descriptors = open_descriptor_count();
    memfd_ctx* server = start_server(8192, path);
    EXPECT_TRUE(is_cloexec(server->mem_fd));
    EXPECT_TRUE(is_cloexec(server->sock_fd));
    EXPECT_EQ(file_mode(path), S_IFSOCK | 0600);

    memfd_ctx* client = new_client_record(path);
    const char* callers_name = "not the library's to free";
    client->name = const_cast<char*>(callers_name);
    {
        OutputCapture out;
        ASSERT_EQ(memfd_client_init(client), 0);
        EXPECT_EQ(out.text(), "memfd size = 8192\n");
    }
    // After a successful attach the client record holds no name and no socket, and no thread; only
    // the memory file descriptor and mapping remain.
    EXPECT_EQ(client->name, nullptr);
    EXPECT_EQ(client->sock_fd, -1);
    EXPECT_EQ(client->thread, pthread_t{});
    EXPECT_EQ(client->size, 8192u);
    // Equal inodes show the client received the server's very memory file, not a copy.
    EXPECT_EQ(inode_of(client->mem_fd), inode_of(server->mem_fd));
    EXPECT_TRUE(is_cloexec(client->mem_fd));

    const int seals = ::fcntl(client->mem_fd, F_GET_SEALS);
    // Shrink, grow and seal seals are all set: ftruncate to 0 or to 1 MiB must fail, and no
    // further seal such as a write seal can be added.
    EXPECT_EQ(seals & (F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
    EXPECT_NE(::ftruncate(client->mem_fd, 0), 0);
    EXPECT_NE(::ftruncate(client->mem_fd, 1 << 20), 0);
    EXPECT_NE(::fcntl(client->mem_fd, F_ADD_SEALS, F_SEAL_WRITE), 0);

    EXPECT_EQ(memfd_uninit(client), 0);
    {
        OutputCapture out;
        EXPECT_EQ(memfd_uninit(server), 0);
    }
    // Both records released, the descriptor count is back where it was before the server started.
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

TEST_F(ChannelServerTest, EachConnectionCarriesOneByteAndOneDescriptorThenCloses) {
    memfd_ctx* server = start_server(4096, path);
    // Both connected before either reads: they are served one after the other.
    UniqueFd first = connect_to(path);
    UniqueFd second = connect_to(path);
    ASSERT_TRUE(first && second);
    for (const UniqueFd* connection : {&first, &second}) {
        ReceivedMessage message = receive_raw(connection->get());
        EXPECT_EQ(message.bytes, 1);
        EXPECT_EQ(message.data, "A");
        EXPECT_EQ(message.level, SOL_SOCKET);
        EXPECT_EQ(message.type, SCM_RIGHTS);
        EXPECT_FALSE(message.control_truncated);
        ASSERT_EQ(message.fds.size(), 1u);
        EXPECT_EQ(inode_of(message.fds[0]), inode_of(server->mem_fd));
        ::close(message.fds[0]);
        // A read of zero bytes shows the server closed the connection after its single message.
        EXPECT_EQ(receive_raw(connection->get()).bytes, 0) << "the server closes after its one message";
    }
    OutputCapture out;
    EXPECT_EQ(memfd_uninit(server), 0);
}

TEST_F(ChannelServerTest, ClientsThatHangUpAtOnceDoNotStopTheServer) {
    // SIGPIPE keeps its default action here: a send without MSG_NOSIGNAL would end this process.
    memfd_ctx* server = start_server(4096, path);
    OutputCapture out;
    for (int i = 0; i < 50; ++i) {
        // Each connection closes at the end of its iteration, before the server sends anything.
        UniqueFd gone = connect_to(path);
        ASSERT_TRUE(gone);
    }
    std::memcpy(server->map_addr, "alive", 6);
    memfd_ctx* client = new_client_record(path);
    ASSERT_EQ(memfd_client_init(client), 0);
    EXPECT_STREQ(static_cast<const char*>(client->map_addr), "alive");
    // After 50 hang-ups the thread is still running and still serves a real client.
    EXPECT_EQ(running_of(server), 1);
    EXPECT_EQ(memfd_uninit(client), 0);
    EXPECT_EQ(memfd_uninit(server), 0);
    // Only the client's size line and the final thread exit line appear; the hang-ups print
    // nothing.
    EXPECT_EQ(out.text(), "memfd size = 4096\nmemfd_server_thread will exit!\n");
}

TEST_F(ChannelServerTest, ProcessesOfOtherUsersGetNoDescriptor) {
    if (::geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
    memfd_ctx* server = start_server(4096, path);
    // Open the way through the file system, so that only the server's own check can refuse.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);

    ChildProcess stranger = start_child([&] {
        // The group is dropped before the user id, since after setuid the process could no longer
        // change its group.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 20;
        UniqueFd connection = connect_to(path);
        if (!connection) return 21;
        ReceivedMessage message = receive_raw(connection.get());
        // The stranger must see the connection closed with no data and no descriptor.
        return message.bytes == 0 && message.fds.empty() ? 0 : 22;
    });
    EXPECT_EQ(wait_child(stranger).exit_status, 0);

    // A client of the server's own user still attaches afterwards.
    memfd_ctx* client = attach(path);
    EXPECT_EQ(memfd_uninit(client), 0);
    OutputCapture out;
    EXPECT_EQ(memfd_uninit(server), 0);
}

TEST_F(ChannelServerTest, TwoHundredConcurrentClientsEachGetOneDescriptorOfTheSameMemory) {
    // More clients than the backlog, so some connects must wait while the server drains the queue.
    constexpr int kClients = 200;  // more than the listen backlog of 128
    memfd_ctx* server = start_server(4096, path);
    const ino_t memory_inode = inode_of(server->mem_fd);
    auto* attached = static_cast<uint32_t*>(server->map_addr);

    int go[2];
    ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
    std::vector<ChildProcess> children;
    for (int i = 0; i < kClients; ++i) {
        children.push_back(start_child([&] {
            ::close(go[1]);
            char ignored;
            if (::read(go[0], &ignored, 1) != 0) return 30;
            const int before = open_descriptor_count();
            memfd_ctx* client = new_client_record(path);
            if (memfd_client_init(client) != 0) return 31;
            // Exactly one new descriptor, the memory file, must remain after the attach; the
            // socket is already closed.
            if (open_descriptor_count() != before + 1 || inode_of(client->mem_fd) != memory_inode) return 32;
            // Each child adds one to the first word of the shared block; a final count of 200
            // shows every child mapped the same memory.
            __atomic_fetch_add(static_cast<uint32_t*>(client->map_addr), 1u, __ATOMIC_SEQ_CST);
            return memfd_uninit(client) == 0 ? 0 : 33;
        }));
    }
    ::close(go[1]);  // all clients start at once
    ::close(go[0]);

    int succeeded = 0;
    for (ChildProcess& child : children) {
        const ChildResult result = wait_child(child);
        EXPECT_EQ(result.exit_status, 0);
        succeeded += result.exit_status == 0;
    }
    EXPECT_EQ(succeeded, kClients);
    EXPECT_EQ(__atomic_load_n(attached, __ATOMIC_SEQ_CST), static_cast<uint32_t>(kClients));
    OutputCapture out;
    EXPECT_EQ(memfd_uninit(server), 0);
}

// ---------------------------------------------------------------------------
// A hand-over that fails for the server itself ends the accept thread; the
// record is then released without waiting.

struct SelfEndCase {
    const char* why;
    bool memory_file_minus_one;
    const char* lines;
};

void PrintTo(const SelfEndCase& c, std::ostream* os) { *os << c.why; }

class ChannelSelfEndTest : public ChannelServerTest, public ::testing::WithParamInterface<SelfEndCase> {};

TEST_P(ChannelSelfEndTest, ThreadEndsClosesItsSocketAndIsJoinedAtOnce) {
    const SelfEndCase& c = GetParam();
    const int descriptors = open_descriptor_count();

    memfd_ctx* server = new_server_record("channel", path, 4096);
    // The record is built by hand: no mapping, and a memory file descriptor that is either -1 or a
    // number that is not open, so the hand-over fails on the first client.
    server->map_addr = MAP_FAILED;
    server->mem_fd = c.memory_file_minus_one ? -1 : closed_descriptor_number();
    std::strcpy(server->sock_addr.sun_path, path.c_str());
    server->sock_addr.sun_family = AF_UNIX;
    server->sock_fd = listen_at(path).release();
    // running is set before the thread starts, so its accept loop runs.
    server->running = 1;

    OutputCapture out;
    ASSERT_EQ(::pthread_create(&server->thread, nullptr, memfd_server_thread, server), 0);
    {
        UniqueFd connection = connect_to(path);
        ASSERT_TRUE(connection);
        ReceivedMessage message = receive_raw(connection.get());
        // The failed hand-over sends nothing: the client sees the connection closed with no data
        // and no descriptor.
        EXPECT_EQ(message.bytes, 0);
        EXPECT_TRUE(message.fds.empty());
    }
    // Polls up to 500 times 10 ms, five seconds, for the thread to clear running.
    for (int i = 0; i < 500 && running_of(server) != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(running_of(server), 0);
    EXPECT_EQ(server->mem_fd, -1) << "the thread closed the memory file; its number may be reused";
    EXPECT_FALSE(exists(path)) << "no later client may queue on a socket nobody serves";
    EXPECT_FALSE(connect_to(path));

    // Uninit still returns 0 after the thread ended by itself, and prints nothing more.
    EXPECT_EQ(memfd_uninit(server), 0);
    EXPECT_EQ(out.text(), c.lines);
    EXPECT_EQ(open_descriptor_count(), descriptors);
}

// A -1 descriptor is refused before sending; a closed descriptor number reaches sendmsg and fails
// there; both end the thread with its exit line.
INSTANTIATE_TEST_SUITE_P(FailedHandOver, ChannelSelfEndTest,
                         ::testing::Values(SelfEndCase{"MemoryFileMinusOne", true,
                                                       "Cannot pass an invalid fd equaling -1!\nmemfd_send_fd failed!\n"
                                                       "memfd_server_thread will exit!\n"},
                                           SelfEndCase{
                                               "SendFails", false,
                                               "sendmsg\nmemfd_send_fd failed!\nmemfd_server_thread will exit!\n"}),
                         [](const auto& info) { return std::string(info.param.why); });

// ---------------------------------------------------------------------------
// Stopping

struct StopCase {
    const char* why;
    int idle_ms;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.why; }

class ChannelStopTest : public ChannelServerTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ChannelStopTest, UninitStopsTheThreadAndReleasesEverything) {
    const int descriptors = open_descriptor_count();
    const int threads = thread_count();
    memfd_ctx* server = start_server(4096, path);
    // The second case lets the thread sit idle for 1050 ms before uninit, so stopping is checked
    // both at once and after the thread has waited without any client.
    std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().idle_ms));

    OutputCapture out;
    EXPECT_EQ(memfd_uninit(server), 0);
    EXPECT_EQ(out.text(), "memfd_server_thread will exit!\n");
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(open_descriptor_count(), descriptors);
    // The thread count must return to its value before the start.
    EXPECT_TRUE(threads_come_down_to(threads));
}

INSTANTIATE_TEST_SUITE_P(Stop, ChannelStopTest,
                         ::testing::Values(StopCase{"RightAfterStart", 0}, StopCase{"AfterOneIdleAcceptWait", 1050}),
                         [](const auto& info) { return std::string(info.param.why); });

TEST_F(ChannelServerTest, ThousandStartStopCyclesLeaveNoDescriptorOrThread) {
    const int descriptors = open_descriptor_count();
    const int threads = thread_count();
    std::string printed;
    {
        OutputCapture out;
        // Each cycle binds and removes the same path, so a socket file left behind by a stop would
        // make the next start fail.
        for (int i = 0; i < 1000; ++i) {
            memfd_ctx* server = new_server_record("channel", path, 4096);
            ASSERT_EQ(memfd_server_init(server), 0);
            ASSERT_EQ(memfd_uninit(server), 0);
        }
        printed = out.text();
    }
    std::string expected;
    // One exit line per cycle, 1000 in all, and nothing else.
    for (int i = 0; i < 1000; ++i) expected += "memfd_server_thread will exit!\n";
    EXPECT_EQ(printed, expected);
    EXPECT_EQ(open_descriptor_count(), descriptors);
    EXPECT_TRUE(threads_come_down_to(threads));
    EXPECT_FALSE(exists(path));
}

TEST_F(ChannelServerTest, UninitOfARecordWithoutThreadOrMappingFreesWhatIsSet) {
    memfd_ctx* record = new_server_record(nullptr, path, 4096);
    // Nothing is mapped or open and the name is null, so uninit has nothing to release and must
    // print nothing.
    record->map_addr = MAP_FAILED;
    record->mem_fd = -1;
    record->sock_fd = -1;
    OutputCapture out;
    EXPECT_EQ(memfd_uninit(record), 0);
    EXPECT_EQ(out.text(), "");
}

}  // namespace
