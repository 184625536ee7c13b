// flow_detection_new: the flow calibration on two scan texts read by the module's own
// scan reader. For each profile index it keeps the scan points that lie below the
// table profile's bed line and more than 0.075 mm from it, takes the profiles at
// which the largest x of those points peaks as the printed test lines, measures the
// material in two x windows of each, and picks the key whose width is closest to
// 1.35 mm ("0.04" when the choice fails or leaves 0.02 to 0.082).
#pragma once

#include "core/host_frames.h"
#include "core/lines.h"
#include "core/points.h"
#include "flow/scan_reader.h"
#include "flow/vocabulary.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovalux::flow {

// Millimetres: the target width, the least distance below the bed line that counts
// as printed material, and the two measuring windows.
inline constexpr double kParserFormTarget = 1.35;
inline constexpr double kParserFormDeviation = 0.075;
inline constexpr Node kParserFormNode1{2.0, 5.0};
inline constexpr Node kParserFormNode2{-1.0, 1.0};
// The bed line is fitted on the table profile without its last points.
inline constexpr std::size_t kParserFormTableTail = 50;
// Peak positions in the list of profiles with deviating points that count as test
// lines: 7 to 99.
inline constexpr std::size_t kFirstTestLinePosition = 7;
inline constexpr std::size_t kTestLinePositionEnd = 100;

// One profile as the reader holds it: rows of raw ints (thousandths of a mm).
struct RawRows {
    IntPool::View ints;
    std::size_t rows;
    std::size_t cols;
};

// The nested reader functions, as the form's traceback entries name them.
inline constexpr const char* kParserFormEvalNew = "tovalux.flow_detection_new.eval_new";
inline constexpr const char* kParserFormParseDict = "tovalux.flow_detection_new.parse_dict";
inline constexpr const char* kParserFormParseList = "tovalux.flow_detection_new.parse_list";

// Arguments of up to this many characters are paths; longer ones are the scan
// texts themselves. A length of exactly 400 is read as a path: no useful scan text
// is that short.
inline constexpr std::size_t kLongestPath = 400;

// The form's two arguments: the table scan first, then the line scan.
enum class ScanArgument { table, scan };

// The three line functions as the module namespace binds them at the moment of each
// call.
class LineFunctions {
public:
    virtual ~LineFunctions() = default;
    // linear_fit(xs, zs).
    virtual LineKb fit(const std::vector<double>& xs, const std::vector<double>& zs) = 0;
    // True while straight_line_equation_for_y and euclidean_distance are both the
    // module's own: the form then runs them inline for a whole profile. Asked before
    // each profile, after any host code may have run.
    virtual bool own_point_tests() = 0;
    // straight_line_equation_for_y(k, b, x) and euclidean_distance(k, b, [x, z]).
    virtual double line_z(double k, double b, double x) = 0;
    virtual double distance(double k, double b, double x, double z) = 0;
};

// What the form needs from the module: its two arguments and the texts they give,
// the frames of its nested reader functions and how deep they may nest (the host's
// recursion limit), the three line functions (LineFunctions), and numpy's verdict
// on a profile that is not rows of at least three ints.
class ParserFormHost : public HostFrames, public Nesting, public LineFunctions {
public:
    // len(scan_flow_table_point_path).
    virtual std::size_t table_argument_length() = 0;
    // The whole text of the file an argument names, open(path).read(); valid until
    // the next text is asked for.
    virtual std::string_view file_text(ScanArgument argument) = 0;
    // An argument that is the scan text itself, as eval_new cleans it first:
    // data.replace("\\n", "").replace(" ", ""), the host's own replace for an object
    // that is no str; valid until the next text is asked for.
    virtual std::string_view argument_text(ScanArgument argument) = 0;

    // The conversion np.array(profile) / 1000 -> tolist -> np.array and the column
    // selections [:, 0], [:, 2] of the table then the scan profile, for a pair in
    // which either is not rows of at least three ints; throws what numpy raises.
    // Returning means numpy took the shapes; the form then refuses them.
    virtual void convert_irregular(const ScanDocument& table_doc, const ScanDocument::Value& table,
                                   const ScanDocument& scan_doc, const ScanDocument::Value& scan) = 0;
};

// The x (mm) of the scan points below the bed line of `table` and farther than
// 0.075 mm from it, in scan order.
std::vector<double> deviating_xs(const RawRows& table, const RawRows& scan, ParserFormHost& host);

// The positions p (7 <= p <= 99) at which `max_xs` has a strict local maximum,
// max_xs[p - 1] < max_xs[p] > max_xs[p + 1], ascending.
std::vector<std::size_t> test_line_positions(const std::vector<double>& max_xs);

// The width table of the selected profiles: for profile j its node-1 width under
// str(round(0.02 + round(0.002 * j, 3), 3)), then its node-2 width under the same
// with 0.052; an empty window stores 0. From j = 16 on the node-1 key is a node-2
// key of an earlier profile and replaces its width in place.
WidthTable parser_form_widths(const std::vector<std::vector<double>>& selected);

// The closest key to 1.35 mm, or "0.04" for an empty table or a key outside
// 0.02 to 0.082.
std::string parser_form_key(const WidthTable& widths);

// The form on the two read scan texts.
std::string flow_detection_new(const ScanDocument& table, const ScanDocument& scan, ParserFormHost& host);

// The whole form on its two arguments: both files read (a table argument of at
// most kLongestPath characters names a file) or both arguments taken as the texts,
// each read by eval_new in its frame, then the form on them.
std::string flow_detection_new(ParserFormHost& host);

}  // namespace tovalux::flow
