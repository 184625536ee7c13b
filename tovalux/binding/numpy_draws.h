// numpy's legacy random draws behind the kernels' PairDraws (core/host_numerics.h):
// np.random.choice(n, 2, replace=False) as the module namespace's np offers it.
#pragma once

#include "core/host_numerics.h"

#include <memory>

namespace tovalux::py {

std::unique_ptr<PairDraws> numpy_pair_draws();

}  // namespace tovalux::py
