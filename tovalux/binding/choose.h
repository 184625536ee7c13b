// How an entry chooses its path. The plain path runs a kernel on C++ values the
// layer read; the host path runs the same kernel over py::HostNumber or the host's
// objects, for input the plain path cannot take as the host would. py::choose runs
// the plain path where its condition holds (and, for an unflagged one, where no flag
// rose), else the host path, from the start:
//
//     return py::choose(py::plain_last_entries(args[0]),
//                       [](const std::vector<double>& last) { return py::new_float(laser_level(last)); },
//                       [&] { return py::host_laser_level(args[0]); });
//
// The condition is either
//  - a reader's std::optional: the values read, handed to the plain path, or nothing
//    where the input is odd; or
//  - a bool: readers with out-parameters, py::own_entries (the namespace's names are
//    still the module's own functions), py::numpy_own (np's functions are numpy's own),
//    joined with && so that nothing after a failed condition is looked at.
// A plain path that must not see the FPU's flags rise is py::unflagged(compute, finish):
// compute runs the kernel on plain values and touches nothing the host can see
// (core/plain_run.h); where a flag rose, or the kernel threw HostStepsNeeded, the host
// path runs instead; otherwise finish(run) makes the result (finish(run, values) with
// a reader's values), run.take() giving the kernel's result or throwing its error.
#pragma once

#include "binding/binding.h"
#include "core/plain_run.h"

#include <optional>
#include <type_traits>
#include <utility>

namespace tovalux::py {

// Whether every one of `ids` is still bound to the module's own function, looked up
// in order until one is not (py::bound_to_own).
template <class... Ids>
bool own_entries(Ids... ids) {
    return (bound_to_own(ids) && ...);
}

template <class Compute, class Finish>
struct Unflagged {
    Compute compute;
    Finish finish;
};

template <class Compute, class Finish>
Unflagged<Compute, Finish> unflagged(Compute&& compute, Finish&& finish) {
    return {std::forward<Compute>(compute), std::forward<Finish>(finish)};
}

namespace detail {

template <class T>
struct IsUnflagged : std::false_type {};
template <class C, class F>
struct IsUnflagged<Unflagged<C, F>> : std::true_type {};

// Runs the plain path with the condition's values (none for a bool); nothing where an
// unflagged path declined.
template <class Plain, class... Values>
auto run_plain_path(Plain& plain, Values&... values) {
    if constexpr (IsUnflagged<std::decay_t<Plain>>::value) {
        auto run = tovalux::run_plain([&] { return plain.compute(values...); });
        using Result = decltype(plain.finish(run, values...));
        if (run.flagged()) return std::optional<Result>();
        return std::optional<Result>(plain.finish(run, values...));
    } else {
        return std::optional<decltype(plain(values...))>(plain(values...));
    }
}

}  // namespace detail

template <class Plain, class Host>
auto choose(bool condition, Plain&& plain, Host&& host) -> decltype(host()) {
    if (condition)
        if (auto result = detail::run_plain_path(plain)) return std::move(*result);
    return host();
}

template <class T, class Plain, class Host>
auto choose(std::optional<T>& values, Plain&& plain, Host&& host) -> decltype(host()) {
    if (values)
        if (auto result = detail::run_plain_path(plain, *values)) return std::move(*result);
    return host();
}

template <class T, class Plain, class Host>
auto choose(std::optional<T>&& values, Plain&& plain, Host&& host) -> decltype(host()) {
    return choose(values, std::forward<Plain>(plain), std::forward<Host>(host));
}

}  // namespace tovalux::py
