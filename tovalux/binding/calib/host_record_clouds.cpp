/*
 * Fuses two point clouds into one host list and turns point lists into records. When both clouds
 * read as plain values, fuse<RawValue> walks the first in order (PlainFirst) and the second by
 * position (PlainSecond), and FusedSteps notes each emitted record or averaged pair; host_fused
 * then builds the records, reusing the clouds' held value objects. Otherwise fuse<HostNumber> runs
 * on the host's objects through HostFirst, HostSecond and HostFused, which appends as it goes.
 * PointRecords keeps every point's three entries and, where all convert, their raw values too.
 */
#include "binding/calib/host_record_clouds.h"

#include "binding/calib/record_values.h"
#include "binding/choose.h"
#include "binding/point_data.h"
#include "calib/fusion.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tovalux::calib {

namespace {

using py::check;
using py::HostNumber;
using py::PyRef;

// Hands out the cloud's records once, in order, then nullopt; read counts those already taken.
struct PlainFirst {
    const PlainCloud& cloud;
    std::size_t read = 0;
    std::optional<RawRecord> next() {
        if (read == cloud.size()) return std::nullopt;
        return cloud.record(read++);
    }
};

struct PlainSecond {
    const PlainCloud& cloud;
    std::size_t size() const { return cloud.size(); }
    RawRecord record(std::size_t j) const { return cloud.record(j); }
};

// The fused cloud as the walk emits it, made into host records once the walk is done:
// each step the record it takes (its cloud and position) or the pair it averages.
struct FusedSteps {
    // A step names a record of the first or the second cloud by its position, or a pair by its
    // position in means.
    enum class Kind : std::uint8_t { First, Second, Pair };
    struct Step {
        Kind kind;
        std::uint32_t i;  // the record's position, or the pair's in `means`
    };
    struct Mean {
        std::uint32_t i;  // the first cloud's record
        Averaged<RawValue> mean;
    };
    std::vector<Step> steps;
    std::vector<Mean> means;

    // Only the position is kept; host_fused reads the record's value objects again from the cloud.
    void first(std::size_t i, const RawRecord&) { steps.push_back({Kind::First, static_cast<std::uint32_t>(i)}); }
    void second(std::size_t j, const RawRecord&) { steps.push_back({Kind::Second, static_cast<std::uint32_t>(j)}); }
    void pair(std::size_t i, std::size_t, const RawRecord&, const Averaged<RawValue>& mean) {
        // The step takes the mean's index before it is pushed, so the first pair gets 0, the
        // second 1, and so on.
        steps.push_back({Kind::Pair, static_cast<std::uint32_t>(means.size())});
        means.push_back({static_cast<std::uint32_t>(i), mean});
    }
};

PyRef host_fused(const FusedSteps& fused, const PlainCloud& pc1, const PlainCloud& pc2) {
    // The list is made at its final length and every step fills the next slot; PyList_SET_ITEM
    // takes the new reference over, hence release().
    PyRef out = check(PyList_New(static_cast<Py_ssize_t>(fused.steps.size())));
    Py_ssize_t at = 0;
    for (const FusedSteps::Step& step : fused.steps) {
        PyRef record;
        if (step.kind == FusedSteps::Kind::Pair) {
            const FusedSteps::Mean& pair = fused.means[step.i];
            PyRef x = object_of(pair.mean.x), y = object_of(pair.mean.y);
            // Where first_z is set, z is the first cloud's own value object, not one made from the
            // mean.
            PyRef z = pair.mean.first_z ? PyRef::borrow(pc1.value_object(pair.i, 2)) : object_of(pair.mean.z);
            record = new_record(x.get(), y.get(), z.get());
        } else {
            const PlainCloud& from = step.kind == FusedSteps::Kind::First ? pc1 : pc2;
            record =
                new_record(from.value_object(step.i, 0), from.value_object(step.i, 1), from.value_object(step.i, 2));
        }
        PyList_SET_ITEM(out.get(), at++, record.release());
    }
    return out;
}

// `for p1 in pc1`, each record's x, y and z read by key as it comes.
class HostFirst {
public:
    // Records are read by key only as the walk asks for each one.
    explicit HostFirst(PyObject* pc1) : records_(pc1) {}
    std::optional<Record<HostNumber>> next() {
        PyRef p = records_.next();
        if (!p) return std::nullopt;
        HostNumber x(py::record_field(p.get(), "x"));
        HostNumber y(py::record_field(p.get(), "y"));
        HostNumber z(py::record_field(p.get(), "z"));
        return Record<HostNumber>{x, y, z};
    }

private:
    py::Iteration records_;
};

// len(pc2) and pc2[j] asked afresh at every step.
class HostSecond {
public:
    explicit HostSecond(PyObject* pc2) : pc2_(pc2) {}
    // Asked afresh at each call, so the walk sees pc2 as it is at that moment.
    std::size_t size() const { return py::length(pc2_); }
    Record<HostNumber> record(std::size_t j) const {
        PyRef q = py::point_entry(pc2_, static_cast<Py_ssize_t>(j));
        HostNumber x(py::record_field(q.get(), "x"));
        HostNumber y(py::record_field(q.get(), "y"));
        HostNumber z(py::record_field(q.get(), "z"));
        return {x, y, z};
    }

private:
    PyObject* pc2_;
};

struct HostFused {
    PyRef out = check(PyList_New(0));
    void first(std::size_t, const Record<HostNumber>& p) { add(p.x, p.y, p.z); }
    void second(std::size_t, const Record<HostNumber>& q) { add(q.x, q.y, q.z); }
    void pair(std::size_t, std::size_t, const Record<HostNumber>&, const Averaged<HostNumber>& mean) {
        add(mean.x, mean.y, mean.z);  // z is the first record's own where the two disagree
    }
    void add(const HostNumber& x, const HostNumber& y, const HostNumber& z) {
        append(out, new_record(x.get(), y.get(), z.get()).get());
    }
};

}  // namespace

PyRef fused_records(PyObject* pc1, PyObject* pc2) {
    // The optionals live outside the lambdas so both paths can use them; && reads pc2 only once
    // pc1 has read as plain.
    std::optional<PlainCloud> first, second;
    return py::choose(
        (first = PlainCloud::read(pc1, PlainCloud::Values::Held)) &&
            (second = PlainCloud::read(pc2, PlainCloud::Values::Held)),
        py::unflagged(
            [&] {
                PlainFirst records1{*first};
                PlainSecond records2{*second};
                FusedSteps fused;
                // Both reservations only size the buffers; the vectors still grow past them if the
                // walk emits more.
                fused.steps.reserve(first->size() + second->size());
                fused.means.reserve(std::min(first->size(), second->size()));
                fuse<RawValue>(records1, records2, fused);
                return fused;
            },
            [&](auto& run) { return host_fused(run.take(), *first, *second); }),
        [&] {
            HostFirst records1(pc1);
            HostSecond records2(pc2);
            HostFused fused;
            fuse<HostNumber>(records1, records2, fused);
            return fused.out;
        });
}

// ---- point lists into records, records into millimetres ------------------------------------------

PointRecords::PointRecords(PyObject* points) {
    // Entries 0 to 2 of each point are kept whatever their type; the reservation applies only to
    // an exact list.
    py::Iteration iteration(points);
    if (PyList_CheckExact(points)) values_.reserve(3 * static_cast<std::size_t>(PyList_GET_SIZE(points)));
    while (PyRef point = iteration.next())
        for (int i = 0; i < 3; ++i) values_.push_back(py::point_entry(point.get(), i));
    // Conversion stops at the first entry without a raw value, and the partly filled records are
    // then dropped, so raw_records_ holds one record per point or none.
    raw_records_.resize(values_.size() / 3);
    for (std::size_t k = 0; k < values_.size() && raw_; ++k) {
        const std::optional<RawValue> v = raw_value(values_[k].get());
        if (!v) raw_ = false;
        RawRecord& r = raw_records_[k / 3];
        (k % 3 == 0 ? r.x : k % 3 == 1 ? r.y : r.z) = v.value_or(RawValue());
    }
    if (!raw_) raw_records_.clear();
}

// New records built from the kept value objects, three at a time in point order.
PyRef PointRecords::host_list() const {
    PyRef list = check(PyList_New(0));
    for (std::size_t k = 0; k < values_.size(); k += 3)
        append(list, new_record(values_[k].get(), values_[k + 1].get(), values_[k + 2].get()).get());
    return list;
}

// Each field is read by key and divided by 1000 with the host's own division, record by record in
// iteration order.
std::vector<Record<HostNumber>> millimetre_records(PyObject* pc) {
    py::Iteration records(pc);
    const HostNumber thousand(1000);
    std::vector<Record<HostNumber>> scan;
    while (PyRef r = records.next()) {
        const HostNumber x = HostNumber(py::record_field(r.get(), "x")) / thousand;
        const HostNumber y = HostNumber(py::record_field(r.get(), "y")) / thousand;
        const HostNumber z = HostNumber(py::record_field(r.get(), "z")) / thousand;
        scan.push_back({x, y, z});
    }
    return scan;
}

}  // namespace tovalux::calib
