#include "binding/profile_pairs.h"

#include "binding/keyed_scans.h"

namespace tovalux::py {

// ---- one profile -------------------------------------------------------------

bool ScanProfile::empty_list() const {
    if (from_module_) return read_ && read_->empty();
    return is_empty_list(object_.get());
}

PyRef ScanProfile::object() const {
    if (!from_module_) return object_;
    return read_ ? host_points(*read_) : PyRef::borrow(Py_None);
}

PointList ScanProfile::points(std::initializer_list<int> columns, int line) const {
    // The module reads three numbers per point, so any column x, y or z is there.
    if (read_ && !read_->empty()) return read_->points();
    return point_array(object().get(), columns, false, line);
}

std::optional<PointList> ScanProfile::number_points(std::initializer_list<int> columns, int line) const {
    if (read_ && !read_->empty()) return read_->points();
    return number_point_array(object().get(), columns, line);
}

std::optional<ExactRows> ScanProfile::exact_rows() const {
    if (from_module_) return read_ ? py::exact_rows(*read_) : std::nullopt;
    return py::exact_rows(object_.get());
}

// ---- the pairs ---------------------------------------------------------------

ProfilePairs::ProfilePairs(PyObject* table_path, PyObject* scan_path, int line)
    : table_(load_keyed_scan(table_path, kTablePrefix, line)), scan_(load_keyed_scan(scan_path, kScanPrefix, line)) {}

std::size_t ProfilePairs::key_count(int line) {
    if (const KeyedScan* read = table_.fast()) return read->key_count();
    return py::key_count(table_.host().get(), line);
}

ScanProfile ProfilePairs::profile(const KeyedScanFile& file, std::string_view prefix, std::size_t index, int line) {
    if (const KeyedScan* read = file.fast()) return ScanProfile(read->find(index));
    return ScanProfile(profile_get(file.host().get(), prefix, index, line));
}

ScanProfile ProfilePairs::table(std::size_t index, int line) { return profile(table_, kTablePrefix, index, line); }

ScanProfile ProfilePairs::scan(std::size_t index, int line) { return profile(scan_, kScanPrefix, index, line); }

std::optional<ProfilePairs::Pair> ProfilePairs::usable(std::size_t index, int line) {
    ScanProfile table_profile = table(index, line);
    if (table_profile.none()) return std::nullopt;
    ScanProfile scan_profile = scan(index, line);
    if (scan_profile.none()) return std::nullopt;
    if (table_profile.empty_list() || scan_profile.empty_list()) return std::nullopt;
    return Pair{std::move(table_profile), std::move(scan_profile)};
}

}  // namespace tovalux::py
