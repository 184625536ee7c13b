#include "binding/numpy_draws.h"

#include "binding/binding.h"
#include "binding/numpy_api.h"
#include "core/legacy_pair_choice.h"

#include <numpy/random/bitgen.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace tovalux::py {

namespace {

// np.random.choice(n, 2, replace=False), looked up at each draw. numpy's
// RandomState.choice shuffles 0 .. n-1 with the 32-bit words of its bit generator
// (a stream numpy keeps fixed for RandomState). While `np.random.choice` is that
// method bound to a RandomState, the draw runs the same shuffle on words taken
// through the bit generator's C interface (next_uint32 of the bitgen_t in its
// "BitGenerator" capsule), holding the generator's lock as numpy does, and only
// while drawing: the host's generator ends where the method leaves it. Any other
// `np.random.choice` is called.
class NumpyPairs : public PairDraws {
public:
    std::array<std::size_t, 2> draw(std::size_t n) override {
        PyRef choice = attr(attr(global("np").get(), "random").get(), "choice");
        if (n >= 2 && n - 1 <= 0xffffffffu && is_random_state_choice(choice)) {
            Locked held(acquire_, release_);
            uint32_t (*next_uint32)(void*) = generator_->next_uint32;
            void* state = generator_->state;
            return shuffle_.draw(n, [next_uint32, state] { return next_uint32(state); });
        }
        PyRef population = new_int(static_cast<long long>(n)), two = new_int(2);
        PyRef args = new_tuple({population.get(), two.get()});
        PyRef keywords = check(Py_BuildValue("{s:O}", "replace", Py_False));
        PyRef drawn = check(PyObject_Call(choice.get(), args.get(), keywords.get()));
        // sample_pts = pts[sample_idx]: the rows numpy's indexing picks by whatever
        // the draw gave (floats refused, a mask of the rows, negative positions),
        // picked from the positions 0 .. n-1 as it would pick them from the points.
        PyRef positions = check(PyArray_Arange(0.0, static_cast<double>(n), 1.0, NPY_INTP));
        PyRef rows = check(PyObject_GetItem(positions.get(), drawn.get()));
        return {row(rows.get(), 0), row(rows.get(), 1)};
    }

private:
    // The bit generator's lock, held for one draw.
    class Locked {
    public:
        Locked(const PyRef& acquire, const PyRef& release) : release_(release) {
            check(PyObject_CallObject(acquire.get(), nullptr));
        }
        ~Locked() {
            PyObject *type, *value, *traceback;
            PyErr_Fetch(&type, &value, &traceback);
            Py_XDECREF(PyObject_CallObject(release_.get(), nullptr));
            PyErr_Clear();
            PyErr_Restore(type, value, traceback);
        }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        const PyRef& release_;
    };

    // Whether `choice` is RandomState.choice bound to a RandomState (of that very
    // type: a subclass may draw otherwise) whose bit generator has the C interface;
    // remembers that generator. Decided once per bound method.
    bool is_random_state_choice(const PyRef& choice) {
        if (choice.get() == checked_.get()) return generator_ != nullptr;
        checked_ = choice;
        generator_ = nullptr;
        acquire_ = release_ = bit_generator_ = PyRef();
        PyRef self(PyObject_GetAttrString(choice.get(), "__self__"));
        if (!self || std::strcmp(Py_TYPE(self.get())->tp_name, "numpy.random.mtrand.RandomState") != 0) {
            PyErr_Clear();
            return false;
        }
        PyRef own(PyObject_GetAttrString(self.get(), "choice"));
        const int same = own ? PyObject_RichCompareBool(choice.get(), own.get(), Py_EQ) : -1;
        PyRef bit_generator(same == 1 ? PyObject_GetAttrString(self.get(), "_bit_generator") : nullptr);
        PyRef capsule(bit_generator ? PyObject_GetAttrString(bit_generator.get(), "capsule") : nullptr);
        PyRef lock(capsule ? PyObject_GetAttrString(bit_generator.get(), "lock") : nullptr);
        PyRef acquire(lock ? PyObject_GetAttrString(lock.get(), "acquire") : nullptr);
        PyRef release(acquire ? PyObject_GetAttrString(lock.get(), "release") : nullptr);
        void* pointer = release && PyCapsule_IsValid(capsule.get(), "BitGenerator")
                            ? PyCapsule_GetPointer(capsule.get(), "BitGenerator")
                            : nullptr;
        if (!pointer) {
            PyErr_Clear();
            return false;
        }
        bit_generator_ = std::move(bit_generator);
        acquire_ = std::move(acquire);
        release_ = std::move(release);
        generator_ = static_cast<bitgen_t*>(pointer);
        return true;
    }

    // sample_pts[k]: the position of row k of the picked rows.
    static std::size_t row(PyObject* rows, Py_ssize_t k) {
        PyRef item = check(PySequence_GetItem(rows, k));
        Py_ssize_t index = PyNumber_AsSsize_t(item.get(), PyExc_IndexError);
        if (index == -1 && PyErr_Occurred()) throw HostError{__LINE__};
        return static_cast<std::size_t>(index);
    }

    PyRef checked_, bit_generator_, acquire_, release_;
    bitgen_t* generator_ = nullptr;
    LegacyPairChoice shuffle_;
};

}  // namespace

std::unique_ptr<PairDraws> numpy_pair_draws() { return std::make_unique<NumpyPairs>(); }

}  // namespace tovalux::py
