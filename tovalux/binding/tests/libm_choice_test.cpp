#include "binding/libm_choice.h"

#include <gtest/gtest.h>

#include <cctype>

namespace {

using tovalux::py::libm_choice;
using tovalux::py::LibmChoice;
using tovalux::py::LibmFunction;
using tovalux::py::NumpyRecord;
using Names = std::vector<std::string>;

LibmChoice of(std::initializer_list<LibmFunction> functions) {
    LibmChoice choice;
    for (LibmFunction f : functions) choice.add(f);
    return choice;
}

const LibmChoice kNone;
const LibmChoice kPowOnly = of({LibmFunction::pow});
const LibmChoice kAll = of({LibmFunction::atan, LibmFunction::sin, LibmFunction::cos, LibmFunction::exp,
                            LibmFunction::log, LibmFunction::pow, LibmFunction::float32_pow});

// numpy 1.24's features as it lists them on x86-64 (MIPS lists the same names).
const Names kFeatures = {
    "MMX",          "SSE",        "SSE2",       "SSE3",       "SSSE3",        "SSE41",        "POPCNT",
    "SSE42",        "AVX",        "F16C",       "XOP",        "FMA4",         "FMA3",         "AVX2",
    "AVX512F",      "AVX512CD",   "AVX512ER",   "AVX512PF",   "AVX5124FMAPS", "AVX5124VNNIW", "AVX512VPOPCNTDQ",
    "AVX512VL",     "AVX512BW",   "AVX512DQ",   "AVX512VNNI", "AVX512IFMA",   "AVX512VBMI",   "AVX512VBMI2",
    "AVX512BITALG", "AVX512_KNL", "AVX512_KNM", "AVX512_SKX", "AVX512_CLX",   "AVX512_CNL",   "AVX512_ICL",
    "VSX",          "VSX2",       "VSX3",       "VSX4",       "VX",           "VXE",          "VXE2",
    "NEON",         "NEON_FP16",  "NEON_VFPV4", "ASIMD",      "FPHP",         "ASIMDHP",      "ASIMDDP",
    "ASIMDFHM"};
const Names kX86Baseline = {"SSE", "SSE2", "SSE3"};
const Names kX86Dispatch = {"SSSE3", "SSE41",   "POPCNT",   "SSE42",      "AVX",        "F16C",       "FMA3",
                            "AVX2",  "AVX512F", "AVX512CD", "AVX512_SKX", "AVX512_CLX", "AVX512_CNL", "AVX512_ICL"};
const Names kUpToAvx2 = {"MMX",    "SSE",   "SSE2", "SSE3", "SSSE3", "SSE41",
                         "POPCNT", "SSE42", "AVX",  "F16C", "FMA3",  "AVX2"};

Names with(Names names, std::initializer_list<const char*> more) {
    names.insert(names.end(), more.begin(), more.end());
    return names;
}

struct RecordCase {
    const char* what;
    NumpyRecord record;
    LibmChoice expected;
};

class RecordChoice : public testing::TestWithParam<RecordCase> {};

TEST_P(RecordChoice, TakesTheCLibraryOnlyWhereNumpyRunsIt) {
    EXPECT_EQ(libm_choice(GetParam().record), GetParam().expected);
}

// The records of the hosts the suite runs on, then the changes that must send a
// function back to numpy.
INSTANTIATE_TEST_SUITE_P(
    Records, RecordChoice,
    testing::Values(
        // The board: numpy 1.24.2 built for MIPS without any target.
        RecordCase{"board", {"1.24.2", {}, {}, kFeatures, {}}, kAll},
        // x86-64 with AVX-512: SVML's arctan, sin and cos, AVX512F's exp and log.
        RecordCase{"x86-64 with AVX-512",
                   {"1.24.2", kX86Baseline, kX86Dispatch, kFeatures,
                    with(kUpToAvx2, {"AVX512F", "AVX512CD", "AVX512VL", "AVX512BW", "AVX512DQ", "AVX512_SKX",
                                     "AVX512_CLX", "AVX512_CNL", "AVX512_ICL"})},
                   kPowOnly},
        // The same numpy with NPY_DISABLE_CPU_FEATURES naming the AVX-512 targets.
        RecordCase{
            "x86-64, AVX-512 off",
            {"1.24.2", kX86Baseline, kX86Dispatch, kFeatures, with(kUpToAvx2, {"AVX512VL", "AVX512BW", "AVX512DQ"})},
            kAll},
        RecordCase{
            "AVX512F alone", {"1.24.2", kX86Baseline, kX86Dispatch, kFeatures, with(kUpToAvx2, {"AVX512F"})}, kPowOnly},
        RecordCase{"AVX512_SKX alone",
                   {"1.24.2", kX86Baseline, kX86Dispatch, kFeatures, with(kUpToAvx2, {"AVX512_SKX"})},
                   kPowOnly},
        // A dispatch target the record does not describe may be in use.
        RecordCase{
            "undescribed target", {"1.24.2", kX86Baseline, {"AVX2", "AVX512_SPR"}, kFeatures, kUpToAvx2}, kPowOnly},
        // A numpy built with AVX-512 as its baseline uses it on every CPU.
        RecordCase{"AVX-512 baseline", {"1.24.2", with(kX86Baseline, {"AVX512F"}), {}, kFeatures, kUpToAvx2}, kPowOnly},
        RecordCase{
            "ARM", {"1.24.2", {"NEON", "NEON_FP16", "NEON_VFPV4", "ASIMD"}, {"ASIMDHP"}, kFeatures, {}}, kPowOnly},
        RecordCase{"PowerPC dispatch", {"1.24.2", {}, {"VSX2"}, kFeatures, {"VSX2"}}, kPowOnly},
        // Targets built but not offered by this CPU are not used.
        RecordCase{"old x86-64", {"1.24.2", kX86Baseline, kX86Dispatch, kFeatures, {"SSE", "SSE2", "SSE3"}}, kAll},
        RecordCase{"1.24.0", {"1.24.0", {}, {}, kFeatures, {}}, kAll},
        RecordCase{"1.25.0", {"1.25.0", {}, {}, kFeatures, {}}, kNone},
        RecordCase{"1.23.5", {"1.23.5", {}, {}, kFeatures, {}}, kNone},
        RecordCase{"2.0.0", {"2.0.0", {}, {}, kFeatures, {}}, kNone},
        RecordCase{"release candidate", {"1.24.0rc1", {}, {}, kFeatures, {}}, kNone},
        RecordCase{"development build", {"1.24.3.dev0+1", {}, {}, kFeatures, {}}, kNone},
        RecordCase{"1.240.1", {"1.240.1", {}, {}, kFeatures, {}}, kNone},
        RecordCase{"1.24.", {"1.24.", {}, {}, kFeatures, {}}, kNone},
        RecordCase{"no version", {"", {}, {}, {}, {}}, kNone}),
    [](const testing::TestParamInfo<RecordCase>& info) {
        std::string name;
        for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

}  // namespace
