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

// numpy's `expression` (over `a`, the values as `dtype`), one float.hex() per line.
template <class T>
std::vector<std::string> numpy_results(const std::vector<T>& values, const std::string& dtype,
                                       const std::string& expression) {
    return reference::run({std::vector<double>(values.begin(), values.end())},
                          "a = a0.astype(np." + dtype + ")\n[print(float(v).hex()) for v in " + expression + "]\n");
}

template <class T>
void check_sums(const std::string& dtype) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> dist(-1000.0, 1000.0);
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 127u, 128u, 129u, 255u, 256u, 1000u, 2001u, 8192u, 8193u,
                          10007u, 30011u}) {
        std::vector<T> values(n);
        for (auto& v : values) v = static_cast<T>(dist(rng));
        auto expected = numpy_results(values, dtype, n ? "[a.sum(), a.mean()]" : "[a.sum()]");
        EXPECT_EQ(reference::hex(tovalux::np_sum(values.data(), n)), expected[0]) << dtype << " sum, n=" << n;
        if (n) {
            EXPECT_EQ(reference::hex(tovalux::np_mean(values.data(), n)), expected[1]) << dtype << " mean, n=" << n;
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
    for (int i = 0; i < 500; ++i) values.push_back(thousandths(rng) / 8.0);
    for (int decimals : {0, 1, 2, 3}) {
        auto expected = numpy_results(values, "float64", "np.round(a, " + std::to_string(decimals) + ")");
        ASSERT_EQ(expected.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(reference::hex(tovalux::np_round(values[i], decimals)), expected[i])
                << values[i] << " at " << decimals << " decimals";
    }
}

TEST(PythonRound, MatchesTheBuiltinRound) {
    std::mt19937_64 rng(3);
    std::uniform_int_distribution<int> tenths_of_thousandths(-300000, 300000);
    std::vector<double> values;
    for (int i = 0; i < 400; ++i) values.push_back(tenths_of_thousandths(rng) / 100000.0 + 0.00005);
    // A negative zero result, and values whose printed text outgrows any fixed buffer.
    for (double v : {-0.00001, 2.675, 1e300, -1.7976931348623157e308, 5e-324, 0.0, -0.0}) values.push_back(v);
    for (int ndigits : {0, 3, 4, 17, 323, 400}) {
        auto expected =
            reference::run({values}, "[print(round(v, " + std::to_string(ndigits) + ").hex()) for v in a0.tolist()]\n");
        ASSERT_EQ(expected.size(), values.size());
        for (std::size_t i = 0; i < values.size(); ++i)
            ASSERT_EQ(reference::hex(tovalux::python_round(values[i], ndigits)), expected[i])
                << values[i] << " to " << ndigits << " places";
    }
}

}  // namespace
