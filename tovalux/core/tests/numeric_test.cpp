// The numpy reductions and rounding, checked bit for bit against the host's numpy
// on random data.
#include "core/numeric.h"

#include "support/reference_python.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// numpy's sum and mean of each of `sizes` random arrays of `dtype`, in one run of the
// host (its start is most of the time under emulation), against the kernels'.
template <class T>
void check_sums(const std::string& dtype) {
    // A fixed seed makes each run draw the same arrays.
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> dist(-1000.0, 1000.0);
    // The sizes sit on and next to 8, 16, 128, 256 and 8192, where the grouping of a pairwise sum
    // changes, and they include 0 and primes.
    const std::vector<std::size_t> sizes = {0,   1,   7,   8,    9,    15,   16,   17,    127,  128,
                                            129, 255, 256, 1000, 2001, 8192, 8193, 10007, 30011};
    std::vector<std::vector<T>> arrays;
    std::vector<std::vector<double>> as_doubles;
    for (std::size_t n : sizes) {
        std::vector<T> values(n);
        // Each value is cast to T first, and the stored double copy goes back to the host's dtype,
        // so float32 values reach numpy unchanged.
        for (auto& v : values) v = static_cast<T>(dist(rng));
        as_doubles.emplace_back(values.begin(), values.end());
        arrays.push_back(std::move(values));
    }
    // A single host run covers every array: numpy's sum and mean are printed as hex, and an empty
    // array gets no mean.
    const auto expected = reference::run(
        as_doubles, "for i in range(" + std::to_string(sizes.size()) +
                        "):\n"
                        "    a = globals()['a%d' % i].astype(np." +
                        dtype +
                        ")\n"
                        "    [print(float(v).hex()) for v in ([a.sum(), a.mean()] if len(a) else [a.sum()])]\n");
    // An empty array prints only its sum, so there is one line fewer than two per size.
    ASSERT_EQ(expected.size(), 2 * sizes.size() - 1);
    std::size_t line = 0;
    for (const auto& values : arrays) {
        const std::size_t n = values.size();
        EXPECT_EQ(reference::hex(tovalux::np_sum(values.data(), n)), expected[line++]) << dtype << " sum, n=" << n;
        // No mean is checked at n = 0, matching the script's skip.
        if (n) {
            EXPECT_EQ(reference::hex(tovalux::np_mean(values.data(), n)), expected[line++])
                << dtype << " mean, n=" << n;
        }
    }
}

TEST(PairwiseSum, MatchesNumpyFloat64) { check_sums<double>("float64"); }
TEST(PairwiseSum, MatchesNumpyFloat32) { check_sums<float>("float32"); }

TEST(NumpyRound, HalvesToEvenAtEveryPlace) {
    std::mt19937_64 rng(7);
    std::uniform_int_distribution<int> thousandths(-20000, 20000);
    std::vector<double> values;
    for (int i = 0; i < 500; ++i) values.push_back(thousandths(rng) / 1000.0 + 0.0005);  // many exact halves
    // Multiples of 1/8 are exact in binary, so many values sit exactly on a half at 0, 1 or 2
    // decimals.
    for (int i = 0; i < 500; ++i) values.push_back(thousandths(rng) / 8.0);
    const auto expected =
        reference::run({values}, "[print(float(v).hex()) for d in range(4) for v in np.round(a0, d)]\n");
    ASSERT_EQ(expected.size(), 4 * values.size());
    // The expected lines are ordered by decimals first, then by value, as the script's nested loop
    // prints them.
    for (int decimals = 0; decimals < 4; ++decimals)
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(reference::hex(tovalux::np_round(values[i], decimals)), expected[decimals * values.size() + i])
                << values[i] << " at " << decimals << " decimals";
}

TEST(PythonRound, MatchesTheBuiltinRound) {
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<int> tenths_of_thousandths(-300000, 300000);
    std::vector<double> values;
    // Adding 0.00005 puts values near ties at four places.
    for (int i = 0; i < 400; ++i) values.push_back(tenths_of_thousandths(rng) / 100000.0 + 0.00005);
    // A negative zero result, and values whose printed text outgrows any fixed buffer.
    for (double v : {-0.00001, 2.675, 1e300, -1.7976931348623157e308, 5e-324, 0.0, -0.0}) values.push_back(v);
    // These places must match the tuple in the script. 323 and 400 lie beyond the smallest
    // subnormal.
    const int places[] = {0, 3, 4, 17, 323, 400};
    const auto expected =
        reference::run({values}, "[print(round(v, d).hex()) for d in (0, 3, 4, 17, 323, 400) for v in a0.tolist()]\n");
    ASSERT_EQ(expected.size(), std::size(places) * values.size());
    for (std::size_t p = 0; p < std::size(places); ++p)
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(reference::hex(tovalux::python_round(values[i], places[p])), expected[p * values.size() + i])
                << values[i] << " to " << places[p] << " places";
}

}  // namespace
