// What the offset measurement takes from outside its own arithmetic: the host's
// numerics (numpy's random draws, the linear algebra whose bits depend on its BLAS
// and LAPACK, its tangent and its warnings: core/host_numerics.h) and the frames
// (nested functions) in which its steps run. The module's entry file implements this
// on the host; kernel tests and benchmarks run the steps in no frame.
#pragma once

#include "core/host_numerics.h"

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace tovalux::offset {

class HostOps {
public:
    explicit HostOps(HostNumerics& numerics) : numerics_(numerics) {}
    virtual ~HostOps() = default;

    HostNumerics& numerics() { return numerics_; }

    // Runs `body` as the nested function `qualname` ("tovalux.outer.inner"): an
    // error leaving it carries that function's traceback entry.
    virtual void nested(const char* qualname, const std::function<void()>& body) { (void)qualname, body(); }

private:
    HostNumerics& numerics_;
};

// `body()` run as the nested function `qualname`, with its result.
template <class Body>
auto in_frame(HostOps& host, const char* qualname, Body&& body) -> decltype(body()) {
    using Result = decltype(body());
    if constexpr (std::is_void_v<Result>) {
        host.nested(qualname, body);
    } else {
        std::optional<Result> result;
        host.nested(qualname, [&] { result.emplace(body()); });
        return std::move(*result);
    }
}

}  // namespace tovalux::offset
