// Which of numpy's float64 functions run the C library's own routine on this host,
// decided from numpy's record of itself: its version and the CPU targets its loops
// were built for (numpy.core._multiarray_umath: __cpu_baseline__, __cpu_dispatch__,
// and __cpu_features__, what this CPU offers). Where numpy runs the C library's
// routine, the module computes it in C++ and gets the same bits without a call into
// numpy; everywhere else it calls numpy. Plain C++, tested on its own.
#pragma once

#include <string>
#include <vector>

namespace tovalux::py {

// numpy's record of itself, as read at start-up.
struct NumpyRecord {
    std::string version;                 // numpy.__version__
    std::vector<std::string> baseline;   // targets every loop is built for
    std::vector<std::string> dispatch;   // targets with loops picked at run time
    std::vector<std::string> features;   // the CPU features numpy knows of
    std::vector<std::string> available;  // those this CPU offers (and numpy may use)
};

// The C library's routines numpy may run: atan, sin, cos, exp and log of np.arctan,
// np.sin, np.cos, np.exp and np.log on float64; pow of `**` on a float64 scalar and a
// host int (numpy's scalar arithmetic), and of `**` on a float32 scalar and a host int,
// which numpy 1.24 takes to np.power's float64 loop.
enum class LibmFunction { atan, sin, cos, exp, log, pow, float32_pow };

// A set of LibmFunction, one bit each.
class LibmChoice {
public:
    bool has(LibmFunction f) const { return (bits_ >> static_cast<unsigned>(f)) & 1u; }
    void add(LibmFunction f) { bits_ |= 1u << static_cast<unsigned>(f); }
    bool operator==(const LibmChoice& other) const { return bits_ == other.bits_; }

private:
    unsigned bits_ = 0;
};

// numpy 1.24.<n>, a release: the one version whose loops, and whose use of the
// BLAS, are known here. The start-up reads nothing else of numpy for another.
bool known_numpy_version(const std::string& version);

// The functions for which numpy, as its record describes it, runs the C library's
// routine on float64. Only what is known of numpy 1.24 counts: any other version,
// and any target in use other than the x86-64 ones whose float64 loops for these
// functions call the C library (SSE up to AVX2), leave the function to numpy.
LibmChoice libm_choice(const NumpyRecord& record);

}  // namespace tovalux::py
