/*
 * A ScanProfile is one profile, either a position in a module-read scan (negative meaning absent)
 * or a host object. Its methods prefer the module's points and otherwise fall back to numpy's
 * reading of the host object. ProfilePairs holds the table file and the scan file, each loaded
 * fast as a KeyedScan or as a host object. Once a side's host object is made, that side no longer
 * uses its fast reading. remove only records one index: fast lookups treat it as absent, and it is
 * deleted from the host mapping only when that object is first built.
 */
#include "binding/profile_pairs.h"

#include "binding/keyed_scans.h"

namespace tovalux::py {

// ---- one profile -------------------------------------------------------------

bool ScanProfile::empty_list() const {
    // A module profile at a negative position is absent, not an empty list.
    if (from_module_) return position_ >= 0 && scan_->empty_at(static_cast<std::size_t>(position_));
    return is_empty_list(object_.get());
}

PyRef ScanProfile::object() const {
    if (!from_module_) return object_;
    const JsonPoints* points = read();
    // An absent module profile is answered as None.
    return points ? host_points(*points) : PyRef::borrow(Py_None);
}

PointList ScanProfile::points(std::initializer_list<int> columns, int line) const {
    // The module reads three numbers per point, so any column x, y or z is there.
    const JsonPoints* read = this->read();
    // An empty module reading goes on to point_array with empty_ok false, so it raises numpy's
    // IndexError as for an empty list.
    if (read && !read->empty()) return read->points();
    return point_array(object().get(), columns, false, line);
}

const XzColumns& ScanProfile::xz_columns(XzColumns& room, int line) const {
    // The scan fills `room` in place; otherwise columns 0 and 2 of the points are converted into
    // `room`. Either way the reference returned is `room`.
    if (from_module_ && position_ >= 0 && !scan_->empty_at(static_cast<std::size_t>(position_))) {
        scan_->xz_columns(static_cast<std::size_t>(position_), room);
        return room;
    }
    room = tovalux::xz_columns(points({0, 2}, line));
    return room;
}

std::optional<PointList> ScanProfile::number_points(std::initializer_list<int> columns, int line) const {
    const JsonPoints* read = this->read();
    if (read && !read->empty()) return read->points();
    return number_point_array(object().get(), columns, line);
}

std::optional<ExactRows> ScanProfile::exact_rows() const {
    if (from_module_) {
        const JsonPoints* read = this->read();
        return read ? py::exact_rows(*read) : std::nullopt;
    }
    return py::exact_rows(object_.get());
}

// ---- the pairs ---------------------------------------------------------------

ProfilePairs::ProfilePairs(PyObject* table_path, PyObject* scan_path, ProfileReading reading, int line)
    : files_{{load_keyed_scan(table_path, kTablePrefix, reading, line), kTablePrefix, {}, {}},
             {load_keyed_scan(scan_path, kScanPrefix, reading, line), kScanPrefix, {}, {}}} {
    // Files with no fast reading get their host object at once, so read() gives nothing for them.
    for (File& f : files_)
        if (!f.loaded.fast()) f.object = f.loaded.host();
}

const KeyedScan* ProfilePairs::read(Side side) const {
    const File& f = file(side);
    // Once a host object exists it answers for the side, so lookups stay consistent with any
    // deletion made on it.
    return f.object ? nullptr : f.loaded.fast();
}

PyObject* ProfilePairs::object(Side side) {
    File& f = file(side);
    if (!f.object) {
        f.object = f.loaded.host();
        // The recorded removal is applied once, when the host object is first made, with the
        // host's KeyError if the key is missing.
        if (f.removed) check_status(PyObject_DelItem(f.object.get(), new_str(profile_key(f.prefix, *f.removed)).get()));
    }
    return f.object.get();
}

// Only one index per side is kept; a later call replaces the earlier one.
void ProfilePairs::remove(Side side, std::size_t index) { file(side).removed = index; }

long ProfilePairs::find(const File& f, std::size_t index) const {
    // The removed index reads as -1 before the scan is asked.
    return f.removed == index ? -1 : f.loaded.fast()->position(index);
}

std::size_t ProfilePairs::key_count(Side side, int line) {
    File& f = file(side);
    // A removed key is not counted: 10 keys with one removed gives 9.
    if (const KeyedScan* read = this->read(side)) return read->key_count() - (f.removed ? 1 : 0);
    return py::key_count(f.object.get(), line);
}

ScanProfile ProfilePairs::get(Side side, std::size_t index, int line) {
    File& f = file(side);
    if (const KeyedScan* scan = read(side)) return ScanProfile(*scan, find(f, index));
    return ScanProfile(profile_get(f.object.get(), f.prefix, index, line));
}

bool ProfilePairs::contains(Side side, std::size_t index, int line) {
    File& f = file(side);
    if (read(side)) return find(f, index) >= 0;
    PyRef key = new_str(profile_key(f.prefix, index));
    // The call gives 1, 0, or -1 on a host error, which check_status raises.
    const int found = PySequence_Contains(f.object.get(), key.get());
    check_status(found, line);
    return found == 1;
}

ScanProfile ProfilePairs::at(Side side, std::size_t index, int line) {
    File& f = file(side);
    if (const KeyedScan* scan = read(side))
        if (const long position = find(f, index); position >= 0) return ScanProfile(*scan, position);
    PyRef key = new_str(profile_key(f.prefix, index));
    // A fast-read side without the profile raises KeyError with the key text, as the host's dict
    // would.
    if (read(side)) {
        PyErr_SetObject(PyExc_KeyError, key.get());
        throw HostError{line};
    }
    return ScanProfile(item(f.object.get(), key.get(), line));
}

std::optional<ProfilePairs::Pair> ProfilePairs::usable(std::size_t index, int line) {
    ScanProfile table_profile = table(index, line);
    // A None table profile returns before the scan side is looked up.
    if (table_profile.none()) return std::nullopt;
    ScanProfile scan_profile = scan(index, line);
    if (scan_profile.none()) return std::nullopt;
    // Both profiles must be non-empty lists for the pair to be usable.
    if (table_profile.empty_list() || scan_profile.empty_list()) return std::nullopt;
    return Pair{std::move(table_profile), std::move(scan_profile)};
}

}  // namespace tovalux::py
