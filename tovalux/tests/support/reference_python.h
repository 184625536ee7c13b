// How a kernel test compares a kernel with the plain Python + numpy rendering of
// this folder: the test hands over float64 arrays (and optionally a standard
// input), the host runs a short script that may `from reference import ...`, and
// the test reads back the printed lines (print floats with float(v).hex() to compare
// bits; `hex` spells a double the same way) or the arrays it wrote (run_written).
//
// The run is checked here once for every test: the host must exit with status 0
// and print at least one line (or write at least one array), so a broken script or
// a missing module fails the test instead of leaving nothing to compare.
//
// Under ctest a run is a fork of the build's reference server (reference_server.py,
// started by the fixture `reference_server`), which has imported numpy once; without
// one listening, or for a run with its own environment (read at numpy's import), the
// host starts anew.
#pragma once

#include "core/lines.h"
#include "testing/test_support.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace reference {

// The exit status of `python3 script < input > output 2> errors` run by the reference server,
// or nothing when none listens.
inline std::optional<int> run_on_server(const std::string& script, const std::string& input,
                                        const std::string& output, const std::string& errors) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, TOVALUX_REFERENCE_SERVER, sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) close(fd);
        return std::nullopt;
    }
    const std::string request = script + '\t' + input + '\t' + output + '\t' + errors + '\n';
    std::string reply;
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char c;
        while (read(fd, &c, 1) == 1 && c != '\n') reply += c;
    }
    close(fd);
    if (reply.empty()) {
        ADD_FAILURE() << "the reference server gave no status for " << script;
        return -1;
    }
    return std::stoi(reply);
}

// Runs `script` in the pinned host with the arrays bound as a0, a1, ... (float64
// numpy arrays), `np`, `math` and `warnings` imported and `written` defined (see
// run_written), in `dir`; returns what it printed. `environment` ("NAME=value ...") is
// set for the host's run only.
inline std::string run_in(const vorlen_testing::TempDir& dir, const std::vector<std::vector<double>>& arrays,
                          const std::string& script, const std::string& standard_input,
                          const std::string& environment) {
    std::string prelude = "import sys\nsys.path.insert(0, '" TOVALUX_TESTS_DIR
                          "')\nimport numpy as np, math, warnings\n"
                          "def written(values, _count=[0]):\n"
                          "    np.ascontiguousarray(values, dtype=np.float64).tofile('" +
                          dir.path() +
                          "/w%d' % _count[0])\n"
                          "    _count[0] += 1\n";
    for (std::size_t i = 0; i < arrays.size(); ++i) {
        const std::string path = dir.file("a" + std::to_string(i));
        vorlen_testing::write_file(
            path, std::string(reinterpret_cast<const char*>(arrays[i].data()), arrays[i].size() * sizeof(double)));
        prelude += "a" + std::to_string(i) + " = np.fromfile('" + path + "', dtype=np.float64)\n";
    }
    const std::string script_path = dir.file("script.py"), input = dir.file("input"), output = dir.file("output");
    vorlen_testing::write_file(script_path, prelude + script);
    vorlen_testing::write_file(input, standard_input);
    std::optional<int> status;
    if (environment.empty()) status = run_on_server(script_path, input, output, dir.file("errors"));
    std::string text;
    if (status) {
        text = vorlen_testing::read_file(output);
        std::cerr << vorlen_testing::read_file(dir.file("errors"));
        EXPECT_EQ(*status, 0) << "the reference script failed:\n" << script;
    } else {
        const std::string command = environment + " " + std::string(HOST_PYTHON) + " " + script_path + " < " + input;
        FILE* pipe = popen(command.c_str(), "r");
        if (!pipe) {
            ADD_FAILURE() << "cannot start " << HOST_PYTHON;
            return {};
        }
        char buffer[4096];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
        const int ended = pclose(pipe);
        EXPECT_TRUE(WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << "the reference script failed:\n" << script;
    }
    return text;
}

// Runs `script` as run_in says, in a folder of its own; returns its printed lines.
inline std::vector<std::string> run(const std::vector<std::vector<double>>& arrays, const std::string& script,
                                    const std::string& standard_input = "", const std::string& environment = "") {
    vorlen_testing::TempDir dir;
    const std::string text = run_in(dir, arrays, script, standard_input, environment);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    EXPECT_FALSE(lines.empty()) << "the reference script printed nothing:\n" << script;
    return lines;
}

// Runs `script` as run() does and returns the values it wrote: each call written(values)
// gives the next array, values as float64 in C order, bits intact: for many values, far
// cheaper than printing and parsing them.
inline std::vector<std::vector<double>> run_written(const std::vector<std::vector<double>>& arrays,
                                                    const std::string& script, const std::string& environment = "") {
    vorlen_testing::TempDir dir;
    run_in(dir, arrays, script, "", environment);
    std::vector<std::vector<double>> written;
    for (std::string path; vorlen_testing::file_exists(path = dir.file("w" + std::to_string(written.size())));) {
        const std::string bytes = vorlen_testing::read_file(path);
        written.emplace_back(bytes.size() / sizeof(double));
        std::memcpy(written.back().data(), bytes.data(), written.back().size() * sizeof(double));
    }
    EXPECT_FALSE(written.empty()) << "the reference script wrote nothing:\n" << script;
    return written;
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
