// The numpy reductions and rounding, checked bit for bit against the host's numpy
// on random data.
#include "core/numeric.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes `values` to a file and has numpy apply `expression` (over `a`) to it;
// returns what numpy printed, one float.hex() per line.
template <class T>
std::vector<std::string> numpy_results(const std::vector<T>& values, const std::string& dtype,
                                       const std::string& expression) {
    char path[] = "/tmp/tovalux_numeric_XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* file = fdopen(fd, "wb");
    if (!values.empty()) std::fwrite(values.data(), sizeof(T), values.size(), file);
    std::fclose(file);
    std::string command = std::string(HOST_PYTHON) + " -c \"import numpy as np; a = np.fromfile('" + path +
                          "', dtype=np." + dtype + "); [print(float(v).hex()) for v in " + expression + "]\"";
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    char line[128];
    while (std::fgets(line, sizeof line, pipe)) lines.emplace_back(line, std::strcspn(line, "\n"));
    pclose(pipe);
    std::remove(path);
    return lines;
}

// Python's float.hex() spelling of a double, to compare with numpy's output.
std::string python_hex(double v) {
    if (v == 0) return std::signbit(v) ? "-0x0.0p+0" : "0x0.0p+0";
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    int exponent;
    double mantissa = std::frexp(std::fabs(v), &exponent);  // [0.5, 1)
    mantissa *= 2;
    --exponent;
    unsigned long long bits = static_cast<unsigned long long>(std::ldexp(mantissa - 1, 52));
    char digits[32];
    std::snprintf(digits, sizeof digits, "%013llx", bits);
    char text[64];
    std::snprintf(text, sizeof text, "%s0x1.%sp%+d", v < 0 ? "-" : "", digits, exponent);
    return text;
}

template <class T>
void check_sums(const std::string& dtype) {
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> dist(-1000.0, 1000.0);
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 127u, 128u, 129u, 255u, 256u, 1000u, 2001u, 8192u, 8193u, 10007u, 30011u}) {
        std::vector<T> values(n);
        for (auto& v : values) v = static_cast<T>(dist(rng));
        auto expected = numpy_results(values, dtype, n ? "[a.sum(), a.mean()]" : "[a.sum()]");
        ASSERT_FALSE(expected.empty()) << "numpy gave no output";
        EXPECT_EQ(python_hex(tovalux::np_sum(values.data(), n)), expected[0]) << dtype << " sum, n=" << n;
        if (n) {
            EXPECT_EQ(python_hex(tovalux::np_mean(values.data(), n)), expected[1]) << dtype << " mean, n=" << n;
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
            ASSERT_EQ(python_hex(tovalux::np_round(values[i], decimals)), expected[i])
                << values[i] << " at " << decimals << " decimals";
    }
}

}  // namespace
