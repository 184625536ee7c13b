// The running byte is the one field that the caller's thread and the accept
// thread both write, so every access to it goes through these.
#pragma once

#include <cstdint>

#include "memfd_channel.h"

namespace memfd_channel {

inline bool running_load(const memfd_ctx* ctx) { return __atomic_load_n(&ctx->running, __ATOMIC_ACQUIRE) != 0; }

inline void running_store(memfd_ctx* ctx, bool value) {
    __atomic_store_n(&ctx->running, static_cast<uint8_t>(value ? 1 : 0), __ATOMIC_RELEASE);
}

// Clears the flag; true when this call is the one that cleared it. Whoever
// clears it first decides who closes the listening socket.
inline bool running_clear(memfd_ctx* ctx) {
    return __atomic_exchange_n(&ctx->running, static_cast<uint8_t>(0), __ATOMIC_ACQ_REL) != 0;
}

}  // namespace memfd_channel
