#include "binding/calib/host_two_point.h"

#include "binding/choose.h"
#include "calib/fusion.h"
#include "calib/gap_fill.h"
#include "calib/two_point.h"

#include <optional>
#include <utility>

namespace tovalux::calib {

namespace {

using py::HostNumber;
using py::PyRef;

PyRef sentinel(int v) {
    PyRef s = py::new_int(v);
    return py::new_tuple({s.get(), s.get()});
}

PyRef position_tuple(const HostNumber& x, const HostNumber& y) { return py::new_tuple({x.get(), y.get()}); }

PyRef position_tuple(double x, double y) {
    return position_tuple(HostNumber(py::np_float64(x)), HostNumber(py::np_float64(y)));
}

// The result of a search whose edges were both found and whose decision gave
// `position` (nothing: the edges failed a test).
template <class R>
PyRef decided(const std::optional<std::pair<R, R>>& position) {
    return position ? position_tuple(position->first, position->second) : sentinel(-200);
}

PyRef undecided(const EdgesFound& found) { return sentinel(found.fall ? -200 : 200); }

// pointsH and pointsL as numpy makes them (np.zeros((2, 3)), in that order), each
// edge's points written into them by numpy's own float64 conversion.
class HostEdgeRows {
public:
    HostEdgeRows() : high_(zeros()), low_(zeros()) {}

    void write(int row, const Record<HostNumber>& farther, const Record<HostNumber>& nearer) {
        set(low_, row, farther);
        set(high_, row, nearer);
    }
    HostNumber nearer(int row, int column) const { return read(high_, row, column); }
    HostNumber farther(int row, int column) const { return read(low_, row, column); }

private:
    static PyRef zeros() {
        PyRef two = py::new_int(2), three = py::new_int(3);
        PyRef shape = py::new_tuple({two.get(), three.get()});
        return py::np_call("zeros", {shape.get()});
    }
    static void set(const PyRef& rows, int row, const Record<HostNumber>& p) {
        PyRef point = py::new_list({p.x.ref(), p.y.ref(), p.z.ref()});
        PyRef index = py::new_int(row);
        py::check_status(PyObject_SetItem(rows.get(), index.get(), point.get()));
    }
    static HostNumber read(const PyRef& rows, int row, int column) {
        PyRef r = py::point_entry(rows.get(), row);
        return HostNumber(py::point_entry(r.get(), column));
    }

    PyRef high_, low_;
};

// Rows held in C++ read as numpy's float64 scalars, for the decision where numpy
// must compute it.
struct Float64Rows {
    const PlainEdgeRows& rows;
    HostNumber nearer(int row, int column) const { return HostNumber(py::np_float64(rows.nearer(row, column))); }
    HostNumber farther(int row, int column) const { return HostNumber(py::np_float64(rows.farther(row, column))); }
};

// The decision on rows held in C++: in double while no flag rises, else numpy's.
PyRef decided(const PlainEdgeRows& rows) {
    return py::choose(
        true,
        py::unflagged([&] { return edge_position<double>(rows); }, [](auto& position) { return decided(position.take()); }),
        [&] {
            Float64Rows scalars{rows};
            return decided(edge_position<HostNumber>(scalars));
        });
}

[[noreturn]] void empty_scan() { raise(ErrorKind::IndexError, "list index out of range"); }

}  // namespace

PyRef edge_point(const std::vector<Record<HostNumber>>& scan) {
    HostEdgeRows rows;
    if (scan.empty()) empty_scan();
    const EdgesFound found = search_edges(scan, rows);
    if (!found.fall || !found.rise) return undecided(found);
    return decided(edge_position<HostNumber>(rows));
}

PyRef edge_point(const py::MillimetrePoints& scan) {
    return py::choose(
        scan.plain(),
        [&] {
            // The host's floats: their subtractions and comparisons are C++'s own.
            if (scan.size() == 0) empty_scan();
            PlainEdgeRows rows;
            const EdgesFound found = search_edges(scan.mm, rows);
            if (!found.fall || !found.rise) return undecided(found);
            return decided(rows);
        },
        [&] {
            std::vector<Record<HostNumber>> host;
            host.reserve(scan.size());
            for (std::size_t i = 0; i < scan.size(); ++i)
                host.push_back(
                    {HostNumber(scan.object(i, 0)), HostNumber(scan.object(i, 1)), HostNumber(scan.object(i, 2))});
            return edge_point(host);
        });
}

PyRef fused_edge_point(const PointRecords& first, const PointRecords& second) {
    // Both callees the module's own: the clouds stay in C++, unless a flag rises
    // (numpy's warnings), when the host's steps run instead.
    EntryId stage = EntryId::pointcloud_fusion;
    return py::choose(
        first.raw() && second.raw() && py::own_entries(EntryId::pointcloud_fusion, EntryId::fill_pointcloud),
        py::unflagged(
            [&] {
                const std::vector<RawRecord> fused = fuse(first.raw_records(), second.raw_records());
                stage = EntryId::fill_pointcloud;
                return two_point_edges(filled_millimetres(fused));
            },
            [&](auto& run) {
                const TwoPointResult edges = py::nested(py::qualname(stage), [&] { return run.take(); });
                switch (edges.kind) {
                    case TwoPointResult::Kind::NoFall: return sentinel(200);
                    case TwoPointResult::Kind::Rejected: return sentinel(-200);
                    case TwoPointResult::Kind::Found: break;
                }
                return position_tuple(edges.x, edges.y);
            }),
        [&] {
            PyRef pc1 = first.host_list(), pc2 = second.host_list();
            PyRef fused = py::call_entry(
                EntryId::pointcloud_fusion, [&] { return fused_records(pc1.get(), pc2.get()); },
                [&](PyObject* callee) { return py::call(callee, {pc1.get(), pc2.get()}); });
            PyRef filled = py::call_entry(
                EntryId::fill_pointcloud, [&] { return filled_records(fused.get()); },
                [&](PyObject* callee) { return py::call(callee, {fused.get()}); });
            return edge_point(millimetre_records(filled.get()));
        });
}

}  // namespace tovalux::calib
