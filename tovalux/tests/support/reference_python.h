// How a kernel test compares a kernel with the plain Python + numpy rendering of
// this folder: the test hands over float64 arrays (and optionally a standard
// input), the host runs a short script that may `from reference import ...`, and
// the test reads back the printed lines. Print floats with float(v).hex() to
// compare bits; `hex` spells a double the same way.
//
// The run is checked here once for every test: the host must exit with status 0
// and print at least one line, so a broken script or a missing module fails the
// test instead of leaving nothing to compare.
#pragma once

#include "core/lines.h"
#include "testing/test_support.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace reference {

// Runs `script` in the pinned host with the arrays bound as a0, a1, ... (float64
// numpy arrays) and `np`, `math` and `warnings` imported; returns its printed lines.
// `environment` ("NAME=value ...") is set for the host's run only.
inline std::vector<std::string> run(const std::vector<std::vector<double>>& arrays, const std::string& script,
                                    const std::string& standard_input = "", const std::string& environment = "") {
    vorlen_testing::TempDir dir;
    std::string prelude =
        "import sys\nsys.path.insert(0, '" TOVALUX_TESTS_DIR "')\nimport numpy as np, math, warnings\n";
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        const std::string path = dir.file("a" + std::to_string(i));
        vorlen_testing::write_file(
            path, std::string(reinterpret_cast<const char*>(arrays[i].data()), arrays[i].size() * sizeof(double)));
        prelude += "a" + std::to_string(i) + " = np.fromfile('" + path + "', dtype=np.float64)\n";
    }
    vorlen_testing::write_file(dir.file("script.py"), prelude + script);
    vorlen_testing::write_file(dir.file("input"), standard_input);
    const std::string command =
        environment + " " + std::string(HOST_PYTHON) + " " + dir.file("script.py") + " < " + dir.file("input");
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<std::string> lines;
    if (!pipe) {
        ADD_FAILURE() << "cannot start " << HOST_PYTHON;
        return lines;
    }
    std::string text;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
    const int status = pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the reference script failed:\n" << script;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    EXPECT_FALSE(lines.empty()) << "the reference script printed nothing:\n" << script;
    return lines;
}

// Runs `script` without arrays.
inline std::vector<std::string> run(const std::string& script, const std::string& standard_input = "") {
    return run({}, script, standard_input);
}

// Python's float.hex() spelling of a double.
inline std::string hex(double v) {
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    if (v == 0) return std::signbit(v) ? "-0x0.0p+0" : "0x0.0p+0";
    int exponent;
    double mantissa = std::frexp(std::fabs(v), &exponent);
    if (exponent < -1021) {  // subnormal: Python writes 0x0.<bits>p-1022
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

// numpy's message for a kernel's floating-point warning, as print(w.message) shows it.
inline std::string warning_text(const tovalux::FpWarning& w) {
    using tovalux::FpWarning;
    static const char* const kinds[] = {"divide by zero", "invalid value", "overflow"};
    static const char* const operations[] = {"multiply", "power",  "subtract", "divide",
                                             "reduce",   "square", "cast",     "add"};
    return std::string(kinds[w.kind]) + " encountered in " + (w.on_scalars ? "scalar " : "") + operations[w.operation];
}

// A reference script that prints the warnings its `body` (Python statements, each
// indented by eight spaces) issues, one message a line, then "end"; an exception
// ends the body.
inline std::string printing_warnings(const std::string& body) {
    return "with warnings.catch_warnings(record=True) as caught:\n"
           "    warnings.simplefilter('always')\n"
           "    try:\n" +
           body +
           "    except Exception:\n"
           "        pass\n"
           "for w in caught: print(w.message)\n"
           "print('end')\n";
}

// The same list from a kernel's warnings.
inline std::vector<std::string> warning_lines(const std::vector<tovalux::FpWarning>& warnings) {
    std::vector<std::string> lines;
    for (const tovalux::FpWarning& w : warnings) lines.push_back(warning_text(w));
    lines.push_back("end");
    return lines;
}

}  // namespace reference
