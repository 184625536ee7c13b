// The storage the large buffers of a call come from (a file's bytes, above all),
// kept by the module and handed out again to later calls. glibc's malloc gives a
// block of a scan file's size fresh pages every call: it maps a block above its
// threshold anew each time, and hands the top of its heap back to the system as
// soon as a large block there is freed. On the board every page of those is a
// fault and a TLB refill, which cost more than reading the file. A block given back
// here stays mapped and is taken again by the next call that fits in it.
//
// Bounded: the blocks kept between calls hold at most `bound` bytes. A block larger
// than the bound is the system's again as soon as its call gives it back; a block
// that would take the kept total over the bound pushes the smallest kept ones out;
// a call that needs more than every kept block holds has them all released before
// its new block is made, so that a file larger than the last leaves one block kept,
// not two.
// Safe from any thread, with or without the host's lock (a short mutex, never held
// across an allocation), and across fork: the mutex is held over a fork and
// released on both sides, and the blocks kept are the child's copy.
//
// Plain C++: no host types.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace tovalux {

class ReusedStorage {
public:
    // Blocks are sized in steps of this many bytes, so that files of close sizes
    // take the same block.
    static constexpr std::size_t kStep = 64 * 1024;
    // At most this many blocks are kept.
    static constexpr std::size_t kMaxKept = 8;

    explicit ReusedStorage(std::size_t bound) : bound_(bound) {}
    ReusedStorage(const ReusedStorage&) = delete;
    ReusedStorage& operator=(const ReusedStorage&) = delete;
    ~ReusedStorage();

    // A block of at least `size` bytes, aligned as malloc aligns, kept or new; null
    // when the memory runs out. Goes back with give_back(data).
    char* take(std::size_t size);
    // Gives back a block take() handed out (null: nothing).
    void give_back(char* data) noexcept;

    // The bytes and blocks kept for later calls.
    std::size_t kept_bytes() const;
    std::size_t kept_blocks() const;
    std::size_t bound() const { return bound_; }

    // The module's storage: kShared bytes kept at most, over the life of the process.
    static constexpr std::size_t kSharedBound = 32u << 20;
    static ReusedStorage& shared();

private:
    struct Kept {
        char* data;
        std::size_t capacity;
    };

    const std::size_t bound_;
    mutable std::mutex mutex_;
    std::vector<Kept> kept_;  // reserved to kMaxKept + 1 at the first give_back: no allocation under the lock
    std::size_t kept_bytes_ = 0;
};

// The allocator of a container that may grow to a file's size: its storage of at
// least kStep bytes comes from ReusedStorage::shared(), smaller storage from new.
template <class T>
struct ReusedAllocator {
    using value_type = T;
    ReusedAllocator() = default;
    template <class U>
    ReusedAllocator(const ReusedAllocator<U>&) noexcept {}

    static bool reused(std::size_t n) { return n >= ReusedStorage::kStep / sizeof(T); }
    T* allocate(std::size_t n) {
        if (!reused(n)) return std::allocator<T>().allocate(n);
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_alloc();
        char* data = ReusedStorage::shared().take(n * sizeof(T));
        if (!data) throw std::bad_alloc();
        return reinterpret_cast<T*>(data);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (!reused(n)) return std::allocator<T>().deallocate(p, n);
        ReusedStorage::shared().give_back(reinterpret_cast<char*>(p));
    }
    template <class U>
    bool operator==(const ReusedAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const ReusedAllocator<U>&) const noexcept {
        return false;
    }
};

// A block of the shared storage, given back when the last holder goes.
using SharedBlock = std::shared_ptr<char>;
// A block of at least `size` bytes from ReusedStorage::shared(); null when the
// memory runs out.
SharedBlock take_shared_block(std::size_t size);

}  // namespace tovalux
