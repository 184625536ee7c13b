// The builtins the module takes at start-up and keeps (binding/state.h): the Python
// code calls these by name, and later replacements in the builtins are not seen.
#pragma once

namespace tovalux::py {

enum class Builtin { open, round, sum, range, zip, max, min, KeyError, sorted, object, map, count };

}  // namespace tovalux::py
