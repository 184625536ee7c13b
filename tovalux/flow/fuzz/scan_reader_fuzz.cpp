// Any text must end the read: with a document, or with one of the reader's errors.
// The first zero byte splits the input into a table text and a scan text, which
// also run through the parser-based flow form. The strict reader of scan and point
// files takes the whole input and its first part: it reads them or gives up.
#include "core/errors.h"
#include "core/json_scan.h"
#include "flow/flow_detection_new.h"
#include "flow/scan_reader.h"
#include "support/own_line_functions.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\0');
    std::string_view table_text = input.substr(0, split);
    std::string_view scan_text = split == std::string_view::npos ? input : input.substr(split + 1);

    for (std::string_view text : {input, table_text}) {
        if (auto scan = tovalux::read_keyed_scan(text, "table"))
            for (std::size_t i = 0; i < scan->key_count(); ++i)
                if (const tovalux::JsonPoints* profile = scan->find(i)) (void)profile->points();
        if (auto points = tovalux::read_point_list(text)) (void)points->points();
    }

    tovalux::flow::NestingLimit limit(1000);
    tovalux::flow::ScanReader reader(limit);
    try {
        tovalux::flow::ScanDocument table = reader.eval_new(table_text);
        tovalux::flow::ScanDocument scan = reader.eval_new(scan_text);
        tovalux::flow::OwnLineFunctions own;
        tovalux::flow::flow_detection_new(table, scan, own);
    } catch (const tovalux::Error&) {
    }
    // The reader's raw entry points on the same text, from every kind of start.
    for (std::size_t start : {std::size_t{0}, std::size_t{1}, size / 2}) {
        try {
            reader.parse_list(input, start < size ? start : 0);
        } catch (const tovalux::Error&) {
        }
    }
    return 0;
}
