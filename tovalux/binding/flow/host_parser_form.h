// The parser-based flow form's host steps, on the host: its two arguments (file
// names or the scan texts themselves) and the texts they give, the host's
// recursion limit for the nested reader functions, their frames, the three line
// functions through the module namespace, and numpy's conversion of a profile that
// is not rows of numbers, on the host object the reader's values make.
#pragma once

#include "binding/binding.h"
#include "binding/host_frames.h"
#include "binding/text_files.h"
#include "flow/flow_detection_new.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tovalux::flow {

class HostParserForm final : public py::InHostFrames<ParserFormHost> {
public:
    HostParserForm(PyObject* table_argument, PyObject* scan_argument) : arguments_{table_argument, scan_argument} {}
    ~HostParserForm() override;

    // Each nested read counts against the host's recursion limit as a call of a
    // nested function would, so a deeply nested text raises the host's RecursionError.
    void enter() override;
    void leave() noexcept override;

    std::size_t table_argument_length() override { return py::length(arguments_[0]); }
    std::string_view file_text(ScanArgument argument) override;
    std::string_view argument_text(ScanArgument argument) override;

    LineKb fit(const std::vector<double>& xs, const std::vector<double>& zs) override;
    bool own_point_tests() override;
    double line_z(double k, double b, double x) override;
    double distance(double k, double b, double x, double z) override;

    void convert_irregular(const ScanDocument& table_doc, const ScanDocument::Value& table,
                           const ScanDocument& scan_doc, const ScanDocument::Value& scan) override;

private:
    PyObject* arguments_[2];  // borrowed from the call
    std::size_t levels_ = 0;
    py::FileBytes file_text_;  // the text last read from a file
    py::PyRef text_, utf8_;  // the argument text last asked for, and its UTF-8 where the host holds none
};

}  // namespace tovalux::flow
