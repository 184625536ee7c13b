// An analysis's hook (core/host_frames.h) with its frames run on the host: a nested
// function's error gets that function's traceback entry, and a stretch that touches
// no host object runs with the host's lock released. Kernels never include this.
#pragma once

#include "binding/binding.h"
#include "core/host_frames.h"

#include <functional>

namespace tovalux::py {

template <class Hook>
class InHostFrames : public Hook {
public:
    using Hook::Hook;

    void nested(const char* qualname, const std::function<void()>& body, int line) override {
        py::nested(qualname, body, line);
    }
    void unlocked(const std::function<void()>& body) override {
        WithoutGil released;
        body();
    }
};

}  // namespace tovalux::py
