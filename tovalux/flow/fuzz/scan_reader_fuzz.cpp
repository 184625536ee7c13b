// Any text must end the read: with a document, or with one of the reader's errors.
// The first zero byte splits the input into a table text and a scan text, which
// also run through the parser-based flow form.
#include "core/errors.h"
#include "flow/flow_detection_new.h"
#include "flow/scan_reader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t split = input.find('\0');
    std::string_view table_text = input.substr(0, split);
    std::string_view scan_text = split == std::string_view::npos ? input : input.substr(split + 1);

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
