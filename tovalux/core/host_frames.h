// The frames in which an analysis's steps run: its nested functions, which give an
// error that leaves them their own traceback entry, and the stretches that touch no
// host object, during which the host's other threads may run. An analysis's hook
// derives from this; the module runs the frames on the host
// (binding/host_frames.h), kernel tests and benchmarks run them as plain calls.
#pragma once

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tovalux {

class HostFrames {
public:
    virtual ~HostFrames() = default;

    // Runs `body` as the nested function `qualname` ("tovalux.outer.inner"), called
    // at source line `line` of the enclosing function.
    virtual void nested(const char* qualname, const std::function<void()>& body, int line) {
        (void)qualname, (void)line, body();
    }
    // Runs `body`, which touches no host object, with the host free to run its
    // other threads.
    virtual void unlocked(const std::function<void()>& body) { body(); }
};

namespace detail {
template <class Run, class Body>
auto with_result(Run&& run, Body&& body) -> decltype(body()) {
    using Result = decltype(body());
    if constexpr (std::is_void_v<Result>) {
        run(body);
    } else {
        std::optional<Result> result;
        run([&] { result.emplace(body()); });
        return std::move(*result);
    }
}
}  // namespace detail

// `body()` run as the nested function `qualname`, with its result.
template <class Body>
auto in_frame(HostFrames& host, const char* qualname, Body&& body, int line = __builtin_LINE()) -> decltype(body()) {
    return detail::with_result([&](const std::function<void()>& run) { host.nested(qualname, run, line); }, body);
}

// `body()` run with the host free to run its other threads, with its result.
template <class Body>
auto unlocked(HostFrames& host, Body&& body) -> decltype(body()) {
    return detail::with_result([&](const std::function<void()>& run) { host.unlocked(run); }, body);
}

}  // namespace tovalux
