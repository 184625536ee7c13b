// What other programs can link against: the dynamic symbol table of each built library.
#include <cctype>
#include <cstdio>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

using Names = std::set<std::string>;

Names defined_dynamic_symbols(const std::string& library) {
    const std::string command = std::string(NM_PROGRAM) + " -D --defined-only '" + library + "'";
    std::unique_ptr<FILE, int (*)(FILE*)> nm(::popen(command.c_str(), "r"), ::pclose);
    EXPECT_NE(nm, nullptr);
    Names names;
    char line[1024];
    while (nm && std::fgets(line, sizeof line, nm.get()) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        // Local names (lower-case types but 'u', 'i') link nothing: MIPS lists some in the table.
        if (fields >> address >> type >> name && (!std::islower(type[0]) || type == "u" || type == "i"))
            names.insert(name);
    }
    return names;
}

struct ExportCase {
    const char* name;
    friend void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }
    const char* library;
    Names symbols;
};

class Exports : public ::testing::TestWithParam<ExportCase> {};

TEST_P(Exports, AreExactlyTheLibrarysInterface) {
    EXPECT_EQ(defined_dynamic_symbols(GetParam().library), GetParam().symbols);
}

// ai_engine_read_write(char const*, _ai_mode, Results*, int*, char const*)
const char* const kReadWrite = "_Z20ai_engine_read_writePKc8_ai_modeP7ResultsPiS0_";

INSTANTIATE_TEST_SUITE_P(
    Libraries, Exports,
    ::testing::Values(
        ExportCase{"ai_detect", AI_DETECT_LIBRARY, {"main", "start_ai_engine", kReadWrite}},
        ExportCase{"ai_detect_test_build", AI_DETECT_TEST_LIBRARY, {"main", "start_ai_engine", kReadWrite}},
        ExportCase{"ai_capture", AI_CAPTURE_LIBRARY, {"ai_snapshot"}},
        ExportCase{"ncnn_yolov5",
                   NCNN_YOLOV5_LIBRARY,
                   {
                       // detect_yolov5(cv::Mat const&, std::vector<Object>&, char const*)
                       "_Z13detect_yolov5RKN2cv3MatERSt6vectorI6ObjectSaIS4_EEPKc",
                       // get_results(cv::Mat const&, std::vector<Object> const&, Results*, int*, char const*)
                       "_Z11get_resultsRKN2cv3MatERKSt6vectorI6ObjectSaIS4_EEP7ResultsPiPKc",
                       // draw_objects(cv::Mat const&, std::vector<Object> const&, char const*, char const*)
                       "_Z12draw_objectsRKN2cv3MatERKSt6vectorI6ObjectSaIS4_EEPKcSA_",
                   }}),
    [](const ::testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

}  // namespace
