// A computation on plain values, run under the FPU's flags. A flag that rose marks
// an operation on which numpy would have had its say (a warning, or an error under
// np.seterr) and the host's own arithmetic may differ; a computation that meets a
// value beyond what its C++ numbers hold throws HostStepsNeeded. Either way the
// caller then takes the host's steps instead, from the start of the computation,
// which therefore must touch nothing the host can see. Otherwise its result, or
// the error it threw, stands.
#pragma once

#include "core/fp_status.h"

#include <exception>
#include <optional>
#include <utility>

namespace tovalux {

struct HostStepsNeeded {};

template <class Result>
class PlainRun {
public:
    // Whether a flag rose or the host's steps are needed: the result does not count.
    bool flagged() const { return flagged_; }
    // The result, or the error of the computation thrown again.
    Result take() {
        if (error_) std::rethrow_exception(error_);
        return std::move(*result_);
    }

    template <class Compute>
    static PlainRun run(Compute&& compute) {
        PlainRun out;
        out.flagged_ = fp_status_of([&] {
                           try {
                               out.result_.emplace(compute());
                           } catch (const HostStepsNeeded&) {
                               out.host_steps_ = true;
                           } catch (...) {
                               out.error_ = std::current_exception();
                           }
                       }).any() ||
                       out.host_steps_;
        return out;
    }

private:
    std::optional<Result> result_;
    std::exception_ptr error_;
    bool host_steps_ = false;
    bool flagged_ = false;
};

template <class Compute>
auto run_plain(Compute&& compute) {
    return PlainRun<decltype(compute())>::run(std::forward<Compute>(compute));
}

}  // namespace tovalux
