// Interoperation with peers that share no code with the library: Python's
// own socket.recv_fds and socket.send_fds.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "test_support.h"

using namespace memfd_test;

namespace {

// Both paths are fixed at build time through these macros; SetUp skips every test in this fixture
// when the interpreter at kPython is not executable.
const std::string kPython = MEMFD_PEER_PYTHON;
const std::string kScripts = MEMFD_PEER_SCRIPTS;

class ChannelIndependentPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(kPython.c_str(), X_OK) != 0) GTEST_SKIP() << kPython << " is not installed";
    }

    TempDir dir;
    std::string path = dir.file("channel.sock");
};

TEST_F(ChannelIndependentPeerTest, PythonRecvFdsMapsTheServersMemory) {
    // The server block is written before Python attaches, so the script can check the text at
    // offset 0 and then write its own answer at offset 1000, which the test reads back through the
    // server's own mapping.
    memfd_ctx* server = new_server_record("channel", path, 4096);
    ASSERT_EQ(memfd_server_init(server), 0);
    std::memcpy(server->map_addr, "from the server", 15);

    UniqueFd output;
    const pid_t python = spawn_with_output(
        {kPython, "-I", kScripts + "/recv_fds_client.py", path, "from the server", "from python", "1000"}, &output);
    ASSERT_GT(python, 0);
    // The script's one line is read before its exit status is awaited, and is shown alongside a
    // nonzero status to explain it.
    const std::string said = read_line(output.get(), 20000);
    EXPECT_EQ(wait_exit_status(python), 0) << said;
    EXPECT_EQ(said, "ok");
    EXPECT_EQ(std::memcmp(static_cast<char*>(server->map_addr) + 1000, "from python", 11), 0);

    // The capture keeps the accept thread's exit line out of the test output.
    OutputCapture out;
    EXPECT_EQ(memfd_uninit(server), 0);
}

TEST_F(ChannelIndependentPeerTest, PythonSendFdsServesOurClient) {
    UniqueFd output;
    const pid_t python = spawn_with_output(
        {kPython, "-I", kScripts + "/send_fds_server.py", path, "from python", "from the client", "2000", "12288"},
        &output);
    ASSERT_GT(python, 0);
    // The Python server must report ready before the client connects; otherwise the attach could
    // find no listener at the path.
    ASSERT_EQ(read_line(output.get(), 20000), "ready");

    // The attach runs in a child, since a failed attach may end the process; 10, 11 and 12 tell
    // which step failed.
    ChildProcess client = start_child([&] {
        memfd_ctx* record = new_client_record(path);
        if (memfd_client_init(record) != 0) return 10;
        char* block = static_cast<char*>(record->map_addr);
        if (record->size != 12288 || std::memcmp(block, "from python", 11) != 0) return 11;
        std::memcpy(block + 2000, "from the client", 15);
        return memfd_uninit(record) == 0 ? 0 : 12;
    });
    const ChildResult result = wait_child(client);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, "memfd size = 12288\n");
    // The second line from the script follows the client's write at offset 2000.
    EXPECT_EQ(read_line(output.get(), 20000), "answered");
    EXPECT_EQ(wait_exit_status(python), 0);
}

}  // namespace
