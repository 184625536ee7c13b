// The storage a call's large buffers come from: blocks come back to later calls,
// the kept total stays within the bound, and neither threads nor a fork in the
// middle of their use break it.
#include "core/reused_storage.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tovalux {
namespace {

// Sizes count in multiples of this step; a request is rounded up to the next multiple, so kStep +
// 1 bytes keeps a block of 2 * kStep.
constexpr std::size_t kStep = ReusedStorage::kStep;

TEST(ReusedStorage, GivesAKeptBlockToTheNextCallThatFits) {
    ReusedStorage storage(8 * kStep);
    char* first = storage.take(kStep + 1);
    ASSERT_NE(first, nullptr);
    std::memset(first, 1, kStep + 1);
    storage.give_back(first);
    EXPECT_EQ(storage.kept_bytes(), 2 * kStep);
    // 2 * kStep rounds to the same two steps as kStep + 1, so the kept block is reused and nothing
    // stays kept.
    EXPECT_EQ(storage.take(2 * kStep), first) << "a size within the same step";
    EXPECT_EQ(storage.kept_bytes(), 0u);
    // 2 * kStep + 1 rounds up to three steps, more than the kept two-step block holds.
    char* larger = storage.take(2 * kStep + 1);
    EXPECT_NE(larger, first) << "a block too small is not given";
    storage.give_back(first);
    storage.give_back(larger);
    EXPECT_EQ(storage.take(10), first) << "the smallest block that fits";
    EXPECT_EQ(storage.take(10), larger);
    EXPECT_EQ(storage.kept_blocks(), 0u);
    storage.give_back(first);
    storage.give_back(larger);
}

TEST(ReusedStorage, ALargerNeedReleasesTheBlocksTooSmall) {
    ReusedStorage storage(8 * kStep);
    storage.give_back(storage.take(kStep));
    storage.give_back(storage.take(kStep));
    EXPECT_EQ(storage.kept_blocks(), 1u) << "the second call took the first's block";
    // No kept block fits three steps, so the one-step block is released rather than kept beside
    // the new one.
    char* larger = storage.take(3 * kStep);
    EXPECT_EQ(storage.kept_blocks(), 0u);
    storage.give_back(larger);
    EXPECT_EQ(storage.kept_bytes(), 3 * kStep);
    EXPECT_EQ(storage.take(kStep), larger) << "one block serves both sizes";
    storage.give_back(larger);
}

TEST(ReusedStorage, ContainersOfAFilesSizeTakeTheSharedStorage) {
    using Ints = std::vector<std::int64_t, ReusedAllocator<std::int64_t>>;
    const std::int64_t* first;
    {
        Ints ints;
        // reserve asks the allocator for kStep values of 8 bytes each; the block goes back to the
        // shared storage when the vector leaves its scope.
        ints.reserve(kStep);
        first = ints.data();
        ints.assign(kStep, 7);
    }
    Ints again;
    again.reserve(kStep);
    EXPECT_EQ(again.data(), first) << "the block kept from the container before";
    const std::size_t kept = ReusedStorage::shared().kept_blocks();
    {
        // Sixteen values never reach the shared storage, so the kept count stays put.
        Ints small(16, 1);
        EXPECT_EQ(ReusedStorage::shared().kept_blocks(), kept);
    }
    EXPECT_EQ(ReusedStorage::shared().kept_blocks(), kept) << "small storage is new's";
}

struct BoundCase {
    const char* why;
    std::vector<std::size_t> given;  // sizes, in steps, of the blocks given back in turn
    std::vector<std::size_t> kept;   // sizes, in steps, of those kept, smallest first
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.why; }

class Bound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(Bound, KeepsAtMostTheBound) {
    // A bound of ten steps; in the cases, 2 + 3 + 6 = 11 steps is over it, and dropping the 2
    // leaves 9.
    ReusedStorage storage(10 * kStep);
    std::vector<char*> blocks;
    for (std::size_t steps : GetParam().given) blocks.push_back(storage.take(steps * kStep));
    for (char* block : blocks) storage.give_back(block);
    EXPECT_LE(storage.kept_bytes(), storage.bound());
    EXPECT_EQ(storage.kept_blocks(), GetParam().kept.size());
    blocks.clear();
    for (std::size_t steps : GetParam().kept) {
        const std::size_t before = storage.kept_bytes();
        // take(1) rounds to one step, which every kept block fits, so each take returns the
        // smallest left and the drop in kept bytes gives its size in order.
        blocks.push_back(storage.take(1));  // the smallest kept
        EXPECT_EQ(before - storage.kept_bytes(), steps * kStep);
    }
    EXPECT_EQ(storage.kept_blocks(), 0u);
    for (char* block : blocks) storage.give_back(block);
}

// After 6 and 4 the bound is full, and the 1 given last is the smallest, so it goes; ten one-step
// blocks leave eight kept.
INSTANTIATE_TEST_SUITE_P(
    ReusedStorage, Bound,
    ::testing::Values(BoundCase{"within the bound, all kept", {1, 2, 3}, {1, 2, 3}},
                      BoundCase{"exactly the bound", {4, 6}, {4, 6}},
                      BoundCase{"over the bound: the smallest go", {2, 3, 6}, {3, 6}},
                      BoundCase{"a block over the bound is never kept", {11, 1}, {1}},
                      BoundCase{"the newest may be the one that goes", {6, 4, 1}, {4, 6}},
                      BoundCase{"at most kMaxKept blocks", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ReusedStorage, NoBlockIsGivenTwiceAtOnce) {
    ReusedStorage storage(4 * kStep);
    std::atomic<bool> clash{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&storage, &clash, t] {
            for (int i = 0; i < 2000; ++i) {
                // Half a step plus 0, 1 or 2 steps, so each thread asks for one, two and three
                // steps in turn and blocks of every size pass between threads.
                const std::size_t size = kStep / 2 + static_cast<std::size_t>((t + i) % 3) * kStep;
                char* block = storage.take(size);
                std::memset(block, t + 1, size);
                // Each thread fills its block with its own byte t + 1; a byte found changed at a
                // 4096-byte stride means another thread held the same block.
                for (std::size_t j = 0; j < size; j += 4096)
                    if (block[j] != t + 1) clash = true;
                storage.give_back(block);
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_FALSE(clash);
    EXPECT_LE(storage.kept_bytes(), storage.bound());
}

// A fork while other threads take and give back the shared storage's blocks: the
// child takes and gives back a block of its own and ends; a child whose storage was
// left locked, or still being made by another thread, would never end, and is ended
// after a generous wait. The first fork comes as the threads take their first blocks.
TEST(ReusedStorageFork, SharedStorageWorksInAForkedChild) {
    // The destructor stops and joins the threads on every way out, including an ASSERT that
    // returns early.
    struct Users {
        std::atomic<bool> stop{false};
        std::vector<std::thread> threads;
        ~Users() {
            stop = true;
            for (std::thread& t : threads) t.join();
        }
    } users;
    for (int t = 0; t < 3; ++t) {
        users.threads.emplace_back([&users] {
            while (!users.stop) {
                SharedBlock block = take_shared_block(kStep);
                block.get()[0] = 1;
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Only the forking thread exists in the child; it takes a block, gives it back, and
            // exits 0 only if the shared storage now keeps it.
            SharedBlock block = take_shared_block(3 * kStep);
            std::memset(block.get(), 2, 3 * kStep);
            block.reset();
            // _exit skips exit handlers and static destructors, so the child runs none of the
            // parent's teardown.
            _exit(ReusedStorage::shared().kept_blocks() > 0 ? 0 : 1);
        }
        int status = 0;
        pid_t ended = 0;
        // Polls every 10 ms for up to 60000 ms; waitpid with WNOHANG returns 0 while the child
        // still runs.
        for (int waited = 0; waited < 60000 && ended == 0; waited += 10) {
            ended = waitpid(child, &status, WNOHANG);
            if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended == 0) {
            // A hung child is killed and reaped; ended stays 0, so the assertion below fails.
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        ASSERT_EQ(ended, child) << "the child hung on the storage's lock";
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

}  // namespace
}  // namespace tovalux
