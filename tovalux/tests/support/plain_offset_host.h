// The offset measurement's host steps without a host: the plain numerics, and
// steps run in no frame.
#pragma once

#include "offset/host_ops.h"
#include "support/plain_numerics.h"

#include <cstdint>

namespace tovalux::offset {

class PlainOffsetHost : public PlainNumerics, public HostOps {
public:
    explicit PlainOffsetHost(std::uint32_t seed = 0)
        : PlainNumerics(seed), HostOps(static_cast<PlainNumerics&>(*this)) {}
};

}  // namespace tovalux::offset
