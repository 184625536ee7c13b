#include "binding/libm_choice.h"

#include <algorithm>
#include <cctype>

namespace tovalux::py {

namespace {

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// numpy 1.24's targets whose float64 loops of arctan, sin, cos, exp, log and power
// call the C library element by element. Its AVX-512 loops (AVX512F: exp and log;
// AVX512_SKX: arctan, sin, cos and power by SVML) do not, nor do those of any target
// not listed here.
bool runs_c_library(const std::string& target) {
    static const char* const kTargets[] = {"SSE",   "SSE2", "SSE3", "SSSE3", "SSE41", "POPCNT",
                                           "SSE42", "AVX",  "F16C", "FMA3",  "AVX2"};
    return std::any_of(std::begin(kTargets), std::end(kTargets), [&](const char* t) { return target == t; });
}

// Whether numpy would run a loop built for `target` on this CPU: a baseline target
// always, a dispatched one where the CPU offers it or where the record does not say.
bool in_use(const NumpyRecord& record, const std::string& target, bool baseline) {
    return baseline || contains(record.available, target) || !contains(record.features, target);
}

}  // namespace

bool known_numpy_version(const std::string& version) {
    const std::string prefix = "1.24.";
    if (version.compare(0, prefix.size(), prefix) != 0 || version.size() == prefix.size()) return false;
    return std::all_of(version.begin() + prefix.size(), version.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

LibmChoice libm_choice(const NumpyRecord& record) {
    LibmChoice choice;
    if (!known_numpy_version(record.version)) return choice;
    // `**` of a float64 scalar is numpy's scalar arithmetic: pow, on every CPU.
    choice.add(LibmFunction::pow);
    for (const auto* targets : {&record.baseline, &record.dispatch})
        for (const std::string& target : *targets)
            if (in_use(record, target, targets == &record.baseline) && !runs_c_library(target)) return choice;
    for (LibmFunction f : {LibmFunction::atan, LibmFunction::sin, LibmFunction::cos, LibmFunction::exp,
                           LibmFunction::log, LibmFunction::float32_pow})
        choice.add(f);
    return choice;
}

}  // namespace tovalux::py
