#include "core/reused_storage.h"

#include <pthread.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace tovalux {

namespace {

// Each block starts with its capacity, in a header that keeps the data aligned as
// malloc aligns.
constexpr std::size_t kHeader = alignof(std::max_align_t) > sizeof(std::size_t) ? alignof(std::max_align_t)
                                                                                : sizeof(std::size_t);

std::size_t capacity_of(const char* data) {
    std::size_t capacity;
    std::memcpy(&capacity, data - kHeader, sizeof capacity);
    return capacity;
}

void release(char* data) { std::free(data - kHeader); }

}  // namespace

ReusedStorage::~ReusedStorage() {
    for (const Kept& k : kept_) release(k.data);
}

char* ReusedStorage::take(std::size_t size) {
    char* dropped[kMaxKept];
    std::size_t drops = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto best = kept_.end();
        for (auto k = kept_.begin(); k != kept_.end(); ++k)
            if (k->capacity >= size && (best == kept_.end() || k->capacity < best->capacity)) best = k;
        if (best != kept_.end()) {
            char* data = best->data;
            kept_bytes_ -= best->capacity;
            kept_.erase(best);
            return data;
        }
        // Every kept block is too small: the new one takes their place.
        for (const Kept& k : kept_) dropped[drops++] = k.data;
        kept_.clear();
        kept_bytes_ = 0;
    }
    for (std::size_t i = 0; i < drops; ++i) release(dropped[i]);
    if (size > std::numeric_limits<std::size_t>::max() - kStep - kHeader) return nullptr;
    const std::size_t capacity = std::max<std::size_t>((size + kStep - 1) / kStep, 1) * kStep;
    char* base = static_cast<char*>(std::malloc(capacity + kHeader));
    if (!base) return nullptr;
    std::memcpy(base, &capacity, sizeof capacity);
    return base + kHeader;
}

void ReusedStorage::give_back(char* data) noexcept {
    if (!data) return;
    const std::size_t capacity = capacity_of(data);
    if (capacity > bound_) return release(data);
    char* dropped[kMaxKept + 1];
    std::size_t drops = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.capacity() < kMaxKept + 1) {
            try {
                kept_.reserve(kMaxKept + 1);
            } catch (const std::bad_alloc&) {
                dropped[drops++] = data;
            }
        }
        if (drops == 0) {
            kept_.push_back({data, capacity});
            kept_bytes_ += capacity;
        }
        while (kept_bytes_ > bound_ || kept_.size() > kMaxKept) {
            auto smallest = std::min_element(kept_.begin(), kept_.end(),
                                             [](const Kept& a, const Kept& b) { return a.capacity < b.capacity; });
            dropped[drops++] = smallest->data;
            kept_bytes_ -= smallest->capacity;
            kept_.erase(smallest);
        }
    }
    for (std::size_t i = 0; i < drops; ++i) release(dropped[i]);
}

std::size_t ReusedStorage::kept_bytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_bytes_;
}

std::size_t ReusedStorage::kept_blocks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_.size();
}

ReusedStorage& ReusedStorage::shared() {
    // Never destroyed: blocks may still come back while the host ends.
    static ReusedStorage* const storage = [] {
        auto* s = new ReusedStorage(kSharedBound);
        // A fork while another thread holds the mutex would leave the child's locked
        // for ever: the forking thread takes it over the fork.
        pthread_atfork([] { shared().mutex_.lock(); }, [] { shared().mutex_.unlock(); },
                       [] { shared().mutex_.unlock(); });
        return s;
    }();
    return *storage;
}

namespace {

// The shared storage is made, and its fork handlers set, while the program or the module
// loads, before a thread can fork beside its first use: a child forked while another
// thread was still making it would wait for that making for ever.
[[maybe_unused]] ReusedStorage& made_at_load = ReusedStorage::shared();

}  // namespace

SharedBlock take_shared_block(std::size_t size) {
    char* data = ReusedStorage::shared().take(size);
    if (!data) return SharedBlock();
    return SharedBlock(data, [](char* d) { ReusedStorage::shared().give_back(d); });
}

}  // namespace tovalux
