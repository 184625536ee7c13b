/*
 * Reads the table and scan texts with the module's scan reader and turns them into a flow key in
 * millimetres. The host-facing flow_detection_new decides once whether its arguments are paths or
 * texts and reads both inside the eval_new frame. A reader error is rethrown through the frames of
 * the reader levels that were open. The document form then walks the profile indices, keeps the
 * deviating scan x of each pair, picks the peaks of their largest x and hands the selected
 * profiles to parser_form_widths and parser_form_key.
 */
#include "flow/flow_detection_new.h"

#include "core/errors.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace tovalux::flow {

namespace {

// The profile in millimetres by the array form of to_working_unit: np.array(profile)
// / 1000 divides every element as the element-wise form does.
PointList rows_in_mm(const RawRows& rows) {
    PointList raw(rows.rows);
    for (std::size_t r = 0; r < rows.rows; ++r) {
        // Row r starts r * cols ints in. Only columns 0, 1 and 2 are read, so any further columns
        // are ignored.
        const IntPool::View row = rows.ints + r * rows.cols;
        raw[r] = {static_cast<double>(row[0]), static_cast<double>(row[1]), static_cast<double>(row[2])};
    }
    return to_working_unit_elementwise(std::move(raw));
}

bool is_point_rows(const ScanDocument::Value& value) {
    // Fewer than three columns cannot give x, y and z, and other kinds are no row table at all;
    // both go to convert_irregular.
    return value.kind == ScanDocument::Kind::Rows && value.cols >= 3;
}

RawRows raw_rows(const ScanDocument& doc, const ScanDocument::Value& value) {
    return {doc.ints(value), value.count, value.cols};
}

}  // namespace

std::vector<double> deviating_xs(const RawRows& table, const RawRows& scan, ParserFormHost& host) {
    const PointList table_mm = rows_in_mm(table);
    // A table of 50 points or fewer gives an empty fit set; with 120 points, the first 70 are
    // fitted.
    const std::size_t fitted = table_mm.size() > kParserFormTableTail ? table_mm.size() - kParserFormTableTail : 0;
    std::vector<double> fit_xs(fitted), fit_zs(fitted);
    for (std::size_t r = 0; r < fitted; ++r) {
        fit_xs[r] = table_mm[r].x;
        fit_zs[r] = table_mm[r].z;
    }
    // The fit goes through the host, so whatever linear_fit the module binds at this moment is
    // used.
    const LineKb line = host.fit(fit_xs, fit_zs);
    const double k = line.k, b = line.b;

    const PointList scan_mm = rows_in_mm(scan);
    std::vector<double> xs;
    // Asked once per profile pair, before any point is tested; in the else branch every test goes
    // through the host.
    if (host.own_point_tests()) {
        // In both branches, && stops at the first false test, so the distance is computed only for
        // points below the line.
        for (const Point& p : scan_mm)
            if (p.z < straight_line_equation_for_y(k, b, p.x) &&
                euclidean_distance(k, b, p.x, p.z) > kParserFormDeviation)
                xs.push_back(p.x);
    } else {
        for (const Point& p : scan_mm)
            if (p.z < host.line_z(k, b, p.x) && host.distance(k, b, p.x, p.z) > kParserFormDeviation) xs.push_back(p.x);
    }
    return xs;
}

std::vector<std::size_t> test_line_positions(const std::vector<double>& max_xs) {
    std::vector<double> steps;
    // steps[i] is max_xs[i + 1] - max_xs[i]; fewer than two values give no step.
    for (std::size_t i = 0; i + 1 < max_xs.size(); ++i) steps.push_back(max_xs[i + 1] - max_xs[i]);
    std::vector<std::size_t> positions;
    // Position p = i + 1 sits between steps i and i + 1. For values 1, 3, 2 at positions 6, 7, 8,
    // steps 2 and -1 make 7 a peak. An equal neighbour gives a step of 0 and no peak.
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        const std::size_t p = i + 1;
        if (steps[i] > 0 && steps[i + 1] < 0 && p >= kFirstTestLinePosition && p < kTestLinePositionEnd)
            positions.push_back(p);
    }
    return positions;
}

WidthTable parser_form_widths(const std::vector<std::vector<double>>& selected) {
    WidthTable widths;
    std::vector<double> window;
    for (std::size_t j = 0; j < selected.size(); ++j) {
        // Rounded on its own, then added to the base and rounded again in pa_key: j = 1 gives keys
        // 0.022 and 0.054.
        const double step = python_round(0.002 * static_cast<double>(j), 3);
        for (const auto& [node, base] : {std::pair{kParserFormNode1, 0.02}, std::pair{kParserFormNode2, 0.052}}) {
            window.clear();
            for (double x : selected[j])
                if (node.contains(x)) window.push_back(x);
            widths.store(pa_key(base + step), node_width(window).value_or(0.0));
        }
    }
    return widths;
}

std::string parser_form_key(const WidthTable& widths) {
    // An empty table, for instance when no peak was found, has no closest key.
    if (widths.empty()) return std::string(kFallbackKey);
    const std::string& key = widths.closest(kParserFormTarget).key;
    const double value = key_value(key);
    // The range is inclusive: 0.02 and 0.082 themselves pass.
    if (value < kLowestKeyValue || value > kHighestKeyValue) return std::string(kFallbackKey);
    return key;
}

std::string flow_detection_new(const ScanDocument& table, const ScanDocument& scan, ParserFormHost& host) {
    const ScanDocument::Value& table_dict = table[table.root()];
    const ScanDocument::Value& scan_dict = scan[scan.root()];
    // n counts the entries of the table dictionary, and indices 0 to n - 1 are then looked up by
    // name; entries named otherwise still count toward n.
    const std::size_t n = table.size(table_dict);

    std::vector<std::vector<double>> deviating;  // one entry per index with deviating points
    std::vector<double> max_xs;
    for (std::size_t it = 0; it < n; ++it) {
        const std::string index = std::to_string(it);
        const ScanDocument::Value* table_profile = table.find(table_dict, "table" + index);
        if (!table_profile) continue;
        const ScanDocument::Value* scan_profile = scan.find(scan_dict, "scan" + index);
        if (!scan_profile) continue;
        // convert_irregular either throws numpy's own error or returns, and then the pair is
        // refused with a ValueError, so no irregular pair reaches deviating_xs.
        if (!is_point_rows(*table_profile) || !is_point_rows(*scan_profile)) {
            host.convert_irregular(table, *table_profile, scan, *scan_profile);
            raise(ErrorKind::ValueError, "profile " + index + " does not hold points of at least three numbers");
        }
        std::vector<double> xs = deviating_xs(raw_rows(table, *table_profile), raw_rows(scan, *scan_profile), host);
        // Profiles with no deviating point are left out of both lists, so deviating[p] and
        // max_xs[p] always describe the same profile.
        if (xs.empty()) continue;
        max_xs.push_back(*std::max_element(xs.begin(), xs.end()));
        deviating.push_back(std::move(xs));
    }

    std::vector<std::vector<double>> selected;
    // Positions are distinct and ascending, so each deviating entry is moved out at most once.
    for (std::size_t p : test_line_positions(max_xs)) selected.push_back(std::move(deviating[p]));
    return parser_form_key(parser_form_widths(selected));
}

namespace {

// One level of the host's recursion, entered for the scope.
class Level {
public:
    // Entering in the constructor and leaving in the destructor keeps the host's nesting depth
    // balanced when an exception passes through.
    explicit Level(Nesting& nesting) : nesting_(nesting) { nesting_.enter(); }
    ~Level() { nesting_.leave(); }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

private:
    Nesting& nesting_;
};

// Raises `error` again from inside the reader functions that were open when it
// arose (levels[k] and deeper), each adding its frame.
[[noreturn]] void raise_in_reads(ParserFormHost& host, const std::vector<ReaderLevel>& levels, std::size_t k,
                                 const std::exception_ptr& error) {
    // Past the deepest open level the error itself is thrown; each enclosing call wraps it in the
    // frame of levels[k], so levels[0] becomes the outermost frame.
    if (k == levels.size()) std::rethrow_exception(error);
    in_frame(host, levels[k] == ReaderLevel::parse_dict ? kParserFormParseDict : kParserFormParseList,
             [&] { raise_in_reads(host, levels, k + 1, error); });
    std::rethrow_exception(error);  // not reached: the frame passes the error on
}

// eval_new's reading of `text`, with the reader functions' frames an error leaves.
ScanDocument read_scan_text(std::string_view text, ParserFormHost& host) {
    ScanReader reader(host);
    // Lives until the function ends, so the eval_new level stays counted both while the reader
    // runs and while its error is rethrown through the frames.
    Level eval_new(host);
    try {
        return reader.eval_new(text);
    } catch (...) {
        // open_levels() is read after the failure while the reader is still in scope, so it lists
        // the levels the error left open.
        raise_in_reads(host, reader.open_levels(), 0, std::current_exception());
    }
}

}  // namespace

std::string flow_detection_new(ParserFormHost& host) {
    Level call(host);
    // Only the table argument's length decides, and that choice holds for both arguments.
    const bool paths = host.table_argument_length() <= kLongestPath;
    ScanDocument docs[2];
    for (const ScanArgument argument : {ScanArgument::table, ScanArgument::scan}) {
        ScanDocument& doc = docs[argument == ScanArgument::table ? 0 : 1];
        if (paths) {
            // Each text is read at once inside the frame, before the next file_text or
            // argument_text call can invalidate it.
            const std::string_view text = host.file_text(argument);
            doc = in_frame(host, kParserFormEvalNew, [&] { return read_scan_text(text, host); });
        } else {
            doc =
                in_frame(host, kParserFormEvalNew, [&] { return read_scan_text(host.argument_text(argument), host); });
        }
    }
    // docs[0] holds the table and docs[1] the scan, filled in that order.
    return flow_detection_new(docs[0], docs[1], host);
}

}  // namespace tovalux::flow
