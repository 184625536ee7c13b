// Runs a short Python + numpy script in the host interpreter over arrays written
// by the test, and reads back what it printed: the reference for the kernels.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace oracle {

// Writes each array to a temporary file, binds it in the script as a0, a1, ...
// (float64 numpy arrays), runs `script` and returns its printed lines. Print
// floats with float(v).hex() to compare bits.
inline std::vector<std::string> run(const std::vector<std::vector<double>>& arrays, const std::string& script) {
    std::vector<std::string> paths;
    std::string prelude = "import numpy as np, math, warnings\n";
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        char path[] = "/tmp/tovalux_oracle_XXXXXX";
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        FILE* file = fdopen(fd, "wb");
        std::fwrite(arrays[i].data(), sizeof(double), arrays[i].size(), file);
        std::fclose(file);
        paths.push_back(path);
        prelude += "a" + std::to_string(i) + " = np.fromfile('" + path + "', dtype=np.float64)\n";
    }
    char script_path[] = "/tmp/tovalux_oracle_XXXXXX";
    int fd = mkstemp(script_path);
    EXPECT_GE(fd, 0);
    FILE* file = fdopen(fd, "w");
    std::fputs((prelude + script).c_str(), file);
    std::fclose(file);
    std::string command = std::string(HOST_PYTHON) + " " + script_path;
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    char line[512];
    while (std::fgets(line, sizeof line, pipe)) lines.emplace_back(line, std::strcspn(line, "\n"));
    pclose(pipe);
    for (const auto& path : paths) std::remove(path.c_str());
    std::remove(script_path);
    return lines;
}

// Python's float.hex() spelling of a double.
inline std::string hex(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    if (v == 0) return std::signbit(v) ? "-0x0.0p+0" : "0x0.0p+0";
    int exponent;
    double mantissa = std::frexp(std::fabs(v), &exponent);
    if (exponent <= -1021) {  // subnormal: Python writes 0x0.<bits>p-1022
        unsigned long long bits = static_cast<unsigned long long>(std::ldexp(std::fabs(v), 1074));
        char text[64];
        std::snprintf(text, sizeof text, "%s0x0.%013llxp-1022", v < 0 ? "-" : "", bits);
        return text;
    }
    mantissa *= 2;
    --exponent;
    unsigned long long bits = static_cast<unsigned long long>(std::ldexp(mantissa - 1, 52));
    char text[64];
    std::snprintf(text, sizeof text, "%s0x1.%013llxp%+d", v < 0 ? "-" : "", bits, exponent);
    return text;
}

}  // namespace oracle
