/*
 * Checks reference_blas against a table of numpy versions and BLAS library paths, with one gtest
 * case per row named by its `what` text. The rows expect true only for numpy 1.24.2 or 1.24.4 with
 * a libblas.so.3 file, versioned or not, in a folder named exactly blas. Other BLAS builds, cblas,
 * a look-alike folder, a bare or empty path, and numpy 1.26 or 2 all expect false.
 */
#include "binding/blas_choice.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using tovalux::py::reference_blas;

// One row: `reference` is the answer reference_blas must give for `version` and `library`, and
// `what` names the case.
struct LibraryCase {
    const char* what;
    const char* version;
    const char* library;
    bool reference;
};

// Lets gtest show a failing row by its name instead of dumping the struct's raw bytes.
void PrintTo(const LibraryCase& c, std::ostream* os) { *os << c.what; }

class BlasChoice : public testing::TestWithParam<LibraryCase> {};

TEST_P(BlasChoice, OnlyTheReferenceBlasUnderAKnownNumpy) {
    EXPECT_EQ(reference_blas(GetParam().version, GetParam().library), GetParam().reference);
}

// Where Debian's BLAS packages put the libblas.so.3 that the alternative names,
// and what numpy's wheels bring along.
INSTANTIATE_TEST_SUITE_P(
    Libraries, BlasChoice,
    testing::Values(
        LibraryCase{"reference_amd64", "1.24.2", "/usr/lib/x86_64-linux-gnu/blas/libblas.so.3.11.0", true},
        LibraryCase{"reference_board", "1.24.2", "/usr/lib/mipsel-linux-gnu/blas/libblas.so.3.11.0", true},
        LibraryCase{"reference_unversioned", "1.24.4", "/usr/lib/x86_64-linux-gnu/blas/libblas.so.3", true},
        LibraryCase{"openblas_pthread", "1.24.2", "/usr/lib/x86_64-linux-gnu/openblas-pthread/libblas.so.3", false},
        LibraryCase{"openblas_openmp", "1.24.2", "/usr/lib/x86_64-linux-gnu/openblas-openmp/libblas.so.3", false},
        LibraryCase{"blis", "1.24.2", "/usr/lib/x86_64-linux-gnu/blis-pthread/libblas.so.3", false},
        LibraryCase{"atlas", "1.24.2", "/usr/lib/x86_64-linux-gnu/atlas/libblas.so.3.10.3", false},
        LibraryCase{"mkl", "1.24.2", "/usr/lib/x86_64-linux-gnu/libmkl_rt.so", false},
        LibraryCase{"wheel_openblas", "1.24.2",
                    "/usr/lib/python3/dist-packages/numpy.libs/libopenblas64_p-r0-15028c96.3.21.so", false},
        LibraryCase{"cblas_of_another_name", "1.24.2", "/usr/lib/x86_64-linux-gnu/blas/libcblas.so.3", false},
        LibraryCase{"folder_named_like_it", "1.24.2", "/usr/lib/x86_64-linux-gnu/notblas/libblas.so.3", false},
        LibraryCase{"no_folder", "1.24.2", "libblas.so.3", false}, LibraryCase{"none_found", "1.24.2", "", false},
        LibraryCase{"numpy_2", "2.2.4", "/usr/lib/x86_64-linux-gnu/blas/libblas.so.3.12.0", false},
        LibraryCase{"numpy_1_26", "1.26.4", "/usr/lib/x86_64-linux-gnu/blas/libblas.so.3.11.0", false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
