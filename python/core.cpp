// The extension module vandrel._core: turns Python trains into the engine's trains and runs
// mining, data spectra, surrogate runs and estimates through the engine's public interface,
// with the GIL released and Ctrl-C stopping the call. Ranges, defaults, names and messages come
// from the engine's parameter table; units, train names and keyword aliases are the business of
// the package's Python layer.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/api.h"
#include "engine/significance.h"

namespace py = pybind11;
namespace vd = vandrel;

namespace {

// Goes with every check, name lookup and run handed to the engine here, so that what comes back is
// worded for Python callers.
constexpr vd::Door PY = vd::Door::python;
constexpr const char *NOMEM = "not enough memory";
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// One cell of a returned spectrum.
struct Cell {
  // Two 4-byte integers and a double fill 16 bytes without padding. The PYBIND11_NUMPY_DTYPE line
  // at the module's initialisation describes this layout to numpy, so a field added or renamed
  // here has to be changed there too.
  int32_t size;
  int32_t support;
  // A double rather than the engine's 64-bit integer, because the cells also carry means and
  // infinity; whole counts are exact up to 2^53.
  double count;
};

// The record type of a pattern, created when the module is initialised.
PyTypeObject *pattern_type = nullptr;

// Needs the GIL. PyErr_SetString makes its own string of msg, so callers may pass a local buffer
// or a temporary std::string that dies while the exception unwinds.
[[noreturn]] void raise(PyObject *type, const char *msg) {
  PyErr_SetString(type, msg);
  throw py::error_already_set();
}

// Raises the exception of a failed call; returns for ok and limit_reached. A collector that
// ran out of memory is the only pattern function here that stops a search.
void check(vd::Status s, const vd::Error &err) {
  // There is no default case, so that a compiler can point out a status added to the enum but not
  // handled here. Only bad_argument reads err; the other statuses carry their text with them.
  switch (s) {
    case vd::Status::ok:
    case vd::Status::limit_reached: return;
    case vd::Status::bad_argument: raise(PyExc_ValueError, err.message);
    case vd::Status::aborted: raise(PyExc_KeyboardInterrupt, "user abort");
    case vd::Status::no_memory:
    case vd::Status::callback_failed: raise(PyExc_MemoryError, NOMEM);
  }
  // Reached only by a status that has no case above.
  raise(PyExc_RuntimeError, vd::status_text(s));
}

// Raises ValueError with the table's message for a value of p out of its range.
[[noreturn]] void reject(vd::Param p, double v) {
  // check_value is run here just for the message it writes, so callers pass a v already known to
  // be out of range: -1 for a negative seed or an unknown name, infinity for a seed that is too
  // large. If it writes nothing, the fixed text stands in.
  vd::Error e;
  vd::check_value(p, v, PY, &e);
  raise(PyExc_ValueError, e.message[0] ? e.message : "invalid value");
}

// An integer argument checked against its row of the parameter table: TypeError for anything
// but an integer, ValueError with the table's message for one out of range.
long long whole(py::handle h, vd::Param p) {
  // PyNumber_Index takes ints and objects with __index__, such as numpy's integers, and refuses
  // floats, so 3 passes and 3.0 is a TypeError. It returns a new reference, released below as soon
  // as the value is read.
  PyObject *i = PyNumber_Index(h.ptr());
  if (!i) {
    PyErr_Clear();
    std::string msg = std::string(vd::param_name(p, PY)) + " must be an integer";
    raise(PyExc_TypeError, msg.c_str());
  }
  int over = 0;
  long long v = PyLong_AsLongLongAndOverflow(i, &over);
  Py_DECREF(i);
  // On overflow v is -1 and only over tells the direction. Infinity of the right sign puts the
  // value on its true side of the range: 10**30 is checked as +infinity, not as -1.
  double d = over > 0 ? INF : over < 0 ? -INF : static_cast<double>(v);
  vd::Error e;
  if (vd::check_value(p, d, PY, &e) != vd::Status::ok) raise(PyExc_ValueError, e.message);
  return v;
}

// A seed: any integer from 0 (drawn by the engine) to 2^64 - 1.
uint64_t seed_of(py::handle h) {
  // None and 0 mean the same from here on.
  if (h.is_none()) return 0;
  PyObject *i = PyNumber_Index(h.ptr());
  if (!i) {
    PyErr_Clear();
    raise(PyExc_TypeError, "seed must be an integer");
  }
  // Owns the reference from PyNumber_Index, so that the exceptions thrown below release it as
  // well.
  auto index = py::reinterpret_steal<py::object>(i);
  // The sign is tested before the conversion, because PyLong_AsUnsignedLongLong fails with the
  // same OverflowError for negative and for too large numbers, and the two are reported with
  // different values.
  if (PyObject_RichCompareBool(i, py::int_(0).ptr(), Py_LT) == 1) reject(vd::Param::seed, -1.0);
  unsigned long long v = PyLong_AsUnsignedLongLong(i);
  // The error flag has to be asked, not the value: a failed conversion returns 2^64 - 1, which is
  // also the largest valid seed. So 2**64 - 1 is returned as it is and 2**64 is rejected.
  if (PyErr_Occurred()) {
    PyErr_Clear();
    reject(vd::Param::seed, INF);
  }
  return v;
}

// A name of an enum value in any spelling the engine accepts.
template <class E> E choice(const std::string &name, vd::Param p) {
  // E selects the parse overload. A name that is not found is reported by checking -1 against the
  // row of p, which gives the message of that parameter.
  E v{};
  if (!vd::parse(name.c_str(), &v)) reject(p, -1.0);
  return v;
}

// The settings of a mining run, with the storage its border points into.
struct Mining {
  // p.border points into the vector's heap buffer. Moving a Mining moves that buffer along and the
  // pointer stays right; a copied Mining would have a vector of its own but a p still pointing
  // into the first one, so pass it by move or reference.
  vd::MineParams p;
  std::vector<int> border;
};

// Turns the Python arguments into engine settings one by one, so the first bad one is the one
// reported. The width is taken over unchecked; it and any rule between settings are left to
// validate, which the caller runs on the finished record.
Mining mining(double width, const std::string &target, const std::string &kind,
              py::handle min_support, py::handle min_size, py::handle max_size,
              const std::string &search, py::handle border) {
  Mining m;
  m.p.width = width;
  m.p.target = choice<vd::Target>(target, vd::Param::target);
  m.p.kind = choice<vd::Kind>(kind, vd::Param::kind);
  // The casts to int here are not checked themselves: they rely on whole having held the value to
  // the range of its row.
  m.p.min_support = static_cast<int>(whole(min_support, vd::Param::min_support));
  m.p.min_size = static_cast<int>(whole(min_size, vd::Param::min_size));
  // None becomes 0 directly, without passing the range check that an explicit number has to pass.
  m.p.max_size = max_size.is_none() ? 0 : static_cast<int>(whole(max_size, vd::Param::max_size));
  m.p.search = choice<vd::Search>(search, vd::Param::search);
  if (!border.is_none()) {
    // Any iterable of integers will do; each entry is checked on its own, and an object that
    // cannot be iterated raises Python's TypeError.
    for (py::handle b : py::iter(border))
      m.border.push_back(static_cast<int>(whole(b, vd::Param::border)));
    // Set only after the loop, since push_back may move the buffer while the vector grows. Without
    // a border both fields keep the defaults of MineParams.
    m.p.border = m.border.data();
    m.p.nborder = static_cast<int>(m.border.size());
  }
  return m;
}

// Checks a settings record before the trains are read, so that a bad setting is reported
// first, as the other doors do.
template <class P> void validate(const P &p) {
  // Used for mining, estimate and surrogate settings, each picking its own vd::validate overload.
  // The nested mining record must be filled in before the call, or its defaults would be checked
  // instead of the caller's values.
  vd::Error err;
  check(vd::validate(p, PY, &err), err);
}

// ---------------------------------------------------------------- trains

using TrainsPtr = std::unique_ptr<vd::Trains, void (*)(vd::Trains *)>;

// Builds the engine's trains from a list of trains. Every train must be a 1-D sequence of real
// numbers; its values are viewed without a copy where the layout allows and copied once, by
// the engine, with the GIL released.
TrainsPtr read_trains(const py::list &trains) {
  size_t n = trains.size();
  // The engine takes the number of trains and the length of each as int, so both are limited
  // before they are cast.
  if (n > static_cast<size_t>(std::numeric_limits<int>::max()))
    raise(PyExc_ValueError, "too many trains");
  // Keeps a reference to every converted array. The pointers in times lead into their buffers, and
  // a list converted above has no other owner, so the vector has to live until trains_create has
  // returned.
  std::vector<py::array_t<double, py::array::c_style | py::array::forcecast>> arrays;
  std::vector<const double *> times;
  std::vector<int> lens;
  arrays.reserve(n);
  char msg[96];
  for (size_t i = 0; i < n; ++i) {
    py::handle obj = trains[i];
    if (obj.is_none()) {
      std::snprintf(msg, sizeof msg, "trains[%zu]", i);
      raise(PyExc_TypeError, msg);
    }
    // Only real numbers are times: a forced cast would read strings as numbers, drop the
    // imaginary part of complex ones and turn None into NaN.
    py::array any = py::array::ensure(obj);
    // numpy's kind codes: i and u are integers, f is floating point. Booleans, strings, complex
    // numbers and object arrays have other codes and are refused, as is whatever numpy could not
    // convert, which gets 0. An empty list becomes a float64 array of length 0 and passes.
    char kind = any ? any.dtype().kind() : 0;
    if (kind != 'i' && kind != 'u' && kind != 'f') {
      PyErr_Clear();
      std::snprintf(msg, sizeof msg, "trains[%zu] is not a sequence of real numbers", i);
      raise(PyExc_TypeError, msg);
    }
    // A contiguous float64 array comes back as the same buffer. Integers, float32 and strided
    // views such as x[::2] are converted into a new contiguous one, which the engine needs because
    // it gets only a pointer and a length.
    auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(any);
    if (!a) throw py::error_already_set();
    // Also catches a bare number, which numpy turns into an array of zero dimensions.
    if (a.ndim() != 1) {
      std::snprintf(msg, sizeof msg, "trains[%zu] must be one-dimensional", i);
      raise(PyExc_ValueError, msg);
    }
    if (a.shape(0) > std::numeric_limits<int>::max()) {
      std::snprintf(msg, sizeof msg, "trains[%zu] has too many events", i);
      raise(PyExc_ValueError, msg);
    }
    // The pointer is taken before the move. Moving a only hands over the reference, so the address
    // stays valid inside arrays.
    times.push_back(a.data());
    lens.push_back(static_cast<int>(a.shape(0)));
    arrays.push_back(std::move(a));
  }
  vd::Trains *out = nullptr;
  vd::Error err;
  vd::Status s;
  {
    // The block ends before check is called, because raising a Python exception needs the GIL
    // back.
    py::gil_scoped_release nogil;
    s = vd::trains_create(static_cast<int>(n), times.data(), lens.data(), PY, &out, &err);
  }
  check(s, err);
  return TrainsPtr(out, vd::trains_delete);
}

// Runs one engine call, engine(&err), with the GIL released and Ctrl-C aborting it (one that
// Python's handler caught just before stops the call too); returns its status.
template <class F> vd::Status run_engine(F engine, vd::Error *err) {
  // The order matters. With intr in place first, PyErr_CheckSignals then picks up a Ctrl-C that
  // Python had already noted. The other way round, one arriving between the two steps would go to
  // Python's handler and be seen only after the whole run.
  vd::Interrupt intr;
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  // Declared last and so destroyed first: the GIL is held again before intr goes away and before
  // the caller looks at the status. The engine callable therefore runs without the GIL and must
  // not touch Python objects.
  py::gil_scoped_release nogil;
  return engine(err);
}

// ---------------------------------------------------------------- patterns

// The delivered patterns, collected in native buffers while the GIL is released: the items of
// all patterns one after another, and a length and a support per pattern.
struct Collector {
  // Sets {0, 2} with support 5 and {1, 3, 4} with support 4 are stored as items 0 2 1 3 4, lens 2
  // 3 and supps 5 4, with icnt = 5 and cnt = 2. The start of a pattern is not stored; it is the
  // sum of the lengths before it.
  int *items = nullptr;
  size_t icnt = 0, icap = 0;
  int *lens = nullptr;
  int *supps = nullptr;
  // Shared by lens and supps, which grow together; items has its own pair icnt and icap.
  size_t cnt = 0, cap = 0;
  bool failed = false;  // a buffer could not grow: the search was stopped
  // Runs also when check or to_patterns throws, so the native buffers are released on every way
  // out of mine.
  ~Collector() {
    vd::alloc_free(items);
    vd::alloc_free(lens);
    vd::alloc_free(supps);
  }
};

// Grows *p to hold cap ints. Returns false when memory is exhausted (*p stays valid).
bool grow(int **p, size_t cap) {
  // The result goes into q first: storing a null straight into *p would lose the old block, which
  // the destructor of Collector still has to free.
  auto *q = static_cast<int *>(vd::alloc_resize(*p, cap * sizeof(int)));
  if (!q) return false;
  *p = q;
  return true;
}

// The pattern function: a failed collection stops the search at once, since nothing found
// after it could be kept.
int collect(const int *items, int size, int support, void *data) {
  // Called from inside the engine without the GIL, so it may neither create Python objects nor
  // raise. A nonzero return stops the search, and check turns the resulting callback_failed into a
  // MemoryError.
  auto *col = static_cast<Collector *>(data);
  if (col->cnt >= col->cap) {
    // Grows by half, but by at least 1024 entries: 0, 1024, 1536, 2304 and so on, which keeps the
    // copying per pattern constant on average.
    size_t cap = col->cap + (col->cap < 1024 ? 1024 : col->cap / 2);
    // cap is raised only after both buffers have grown. If lens succeeds and supps fails, the old
    // cap is still true for both.
    if (!grow(&col->lens, cap) || !grow(&col->supps, cap)) return col->failed = true, 1;
    col->cap = cap;
  }
  auto n = static_cast<size_t>(size);
  if (col->icnt + n > col->icap) {
    // Grows by half, but by at least 4096 items: 0, 4096, 8192, 12288, 18432. The next line covers
    // a single pattern that needs more than that step.
    size_t cap = col->icap + (col->icap / 2 > 4096 ? col->icap / 2 : 4096);
    if (cap < col->icnt + n) cap = col->icnt + n;
    if (!grow(&col->items, cap)) return col->failed = true, 1;
    col->icap = cap;
  }
  std::memcpy(col->items + col->icnt, items, n * sizeof(int));
  col->icnt += n;
  col->lens[col->cnt] = size;
  col->supps[col->cnt] = support;
  // Counted last, when items, length and support are all in place, so cnt covers only complete
  // patterns.
  col->cnt += 1;
  return 0;
}

// Takes a new reference from the C API; a failure to allocate it raises this library's
// MemoryError message rather than Python's bare one.
py::object steal(PyObject *p) {
  // p must be a new reference or null with a Python error set; a borrowed reference would be
  // released once too often.
  if (!p) {
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) raise(PyExc_MemoryError, NOMEM);
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::object>(p);
}

// The collected patterns as a list of Pattern records; items are names[i] when names is not
// None, else the train indices.
py::list to_patterns(const Collector &col, const py::object &names) {
  // Borrowed from names, which the caller keeps alive during the call.
  PyObject *nl = names.is_none() ? nullptr : names.ptr();
  auto out = py::reinterpret_steal<py::list>(
      steal(PyList_New(static_cast<py::ssize_t>(col.cnt))).release());
  const int *items = col.items;
  // The step expression moves items past the pattern just done and only then increments i. With
  // lens 2 and 3 the patterns start at offsets 0 and 2.
  for (size_t i = 0; i < col.cnt; items += col.lens[i++]) {
    py::object set = steal(PyTuple_New(col.lens[i]));
    for (int k = 0; k < col.lens[i]; ++k) {
      PyObject *item =
          nl ? PyList_GET_ITEM(nl, items[k]) : steal(PyLong_FromLong(items[k])).release().ptr();
      // PyTuple_SET_ITEM takes over a reference. A name from the list is borrowed and needs one of
      // its own first; the new integer already brings its own.
      if (nl) Py_INCREF(item);
      PyTuple_SET_ITEM(set.ptr(), k, item);
    }
    py::object rec = steal(PyStructSequence_New(pattern_type));
    py::object supp = steal(PyLong_FromLong(col.supps[i]));
    // The positions follow pattern_fields: 0 is items, 1 is support. SetItem takes over the
    // reference, hence release; until then each object has an owner that frees it if a later
    // allocation fails.
    PyStructSequence_SetItem(rec.ptr(), 0, set.release().ptr());
    PyStructSequence_SetItem(rec.ptr(), 1, supp.release().ptr());
    PyList_SET_ITEM(out.ptr(), static_cast<py::ssize_t>(i), rec.release().ptr());
  }
  return out;
}

py::tuple mine(const py::list &trains, double width, const std::string &target,
               const std::string &kind, py::handle min_support, py::handle min_size,
               py::handle max_size, const std::string &search, py::handle border,
               py::handle max_patterns, const py::object &names) {
  // to_patterns looks names up by train index without checking type or bounds, so a wrong list has
  // to be turned away here, which also spares the caller a long search.
  if (!names.is_none() && (!PyList_Check(names.ptr()) || py::len(names) != trains.size()))
    raise(PyExc_ValueError, "names must have one entry per train");
  Mining m = mining(width, target, kind, min_support, min_size, max_size, search, border);
  // With None the default of MineParams stays.
  if (!max_patterns.is_none()) m.p.max_patterns = whole(max_patterns, vd::Param::max_patterns);
  validate(m.p);
  TrainsPtr t = read_trains(trains);
  // The search runs without the GIL, so patterns are gathered natively and become Python objects
  // only after run_engine has returned.
  Collector col;
  vd::Error err;
  vd::Status s = run_engine(
      [&](vd::Error *e) { return vd::mine(t.get(), m.p, PY, collect, &col, e); }, &err);
  check(s, err);
  // check lets limit_reached through, so a search cut short by max_patterns still returns its
  // patterns, with True as the second value.
  return py::make_tuple(to_patterns(col, names), s == vd::Status::limit_reached);
}

// ---------------------------------------------------------------- spectra

// Cells of a spectrum or chance result as a structured array, by size, then support; count is
// the engine's count times scale, and a saturated count (at least 2^64 - 1) is infinite.
template <class Walk> py::array_t<Cell> cells(Walk walk, double scale) {
  // walk is called twice with a callback and its data: once to count the cells, once to fill an
  // array of exactly that size. The callbacks are plain function pointers without captures, so
  // their state travels through data.
  size_t n = 0;
  walk([](int, int, uint64_t, void *data) { ++*static_cast<size_t *>(data); }, &n);
  py::array_t<Cell> out(static_cast<py::ssize_t>(n));
  struct Fill {
    Cell *c;
    size_t k, n;
    double scale;
  } f{out.mutable_data(), 0, n, scale};
  walk(
      [](int z, int s, uint64_t count, void *data) {
        auto *f = static_cast<Fill *>(data);
        // The array was sized by the first walk; this keeps a second walk that delivers more cells
        // from writing past its end.
        if (f->k >= f->n) return;
        // Saturation is tested before scaling, since the true count is unknown and its mean would
        // be a made-up number. An ordinary count of 50 at scale 0.005 gives 0.25.
        double v = count == UINT64_MAX ? INF : static_cast<double>(count) * f->scale;
        f->c[f->k++] = {z, s, v};
      },
      &f);
  return out;
}

py::array_t<Cell> spectrum_cells(const vd::Spectrum *s) {
  // The engine keeps integer counts and one factor for the whole spectrum; multiplying by it gives
  // the counts that Python sees.
  double scale = vd::spectrum_scale(s);
  return cells([s](vd::CellFn *fn, void *data) { vd::spectrum_walk(s, fn, data); }, scale);
}

using SpectrumPtr = std::unique_ptr<vd::Spectrum, void (*)(vd::Spectrum *)>;

py::array_t<Cell> spectrum(const py::list &trains, double width, const std::string &target,
                           const std::string &kind, py::handle min_support, py::handle min_size,
                           py::handle max_size, const std::string &search, py::handle border) {
  Mining m = mining(width, target, kind, min_support, min_size, max_size, search, border);
  validate(m.p);
  TrainsPtr t = read_trains(trains);
  vd::Spectrum *out = nullptr;
  vd::Error err;
  vd::Status s =
      run_engine([&](vd::Error *e) { return vd::spectrum(t.get(), m.p, PY, &out, e); }, &err);
  // Takes ownership before check, so that a spectrum handed out by a failed call is released when
  // check throws.
  SpectrumPtr owned(out, vd::spectrum_delete);
  check(s, err);
  return spectrum_cells(out);
}

py::tuple estimate(const py::list &trains, double width, const std::string &kind,
                   py::handle min_support, py::handle min_size, py::handle max_size,
                   double alpha, py::handle samples, py::handle equiv, py::handle seed) {
  vd::EstimateParams p;
  // Target and search are not offered to the caller but fixed to all and automatic. They go
  // through their names only because mining takes strings and parses them back.
  Mining m = mining(width, vd::name_of(vd::Target::all, PY), kind, min_support, min_size,
                    max_size, vd::name_of(vd::Search::automatic, PY), py::none());
  p.mine = m.p;
  p.alpha = alpha;
  p.samples = whole(samples, vd::Param::samples);
  // The range check comes before the cast, which would turn a negative number into a huge one.
  p.equiv = static_cast<uint64_t>(whole(equiv, vd::Param::equiv));
  p.seed = seed_of(seed);
  validate(p);
  TrainsPtr t = read_trains(trains);
  vd::Spectrum *out = nullptr;
  vd::Error err;
  vd::Status s =
      run_engine([&](vd::Error *e) { return vd::estimate(t.get(), p, PY, &out, e); }, &err);
  SpectrumPtr owned(out, vd::spectrum_delete);
  check(s, err);
  // The seed is read from the result, not from p, so a caller who passed 0 or None learns which
  // one was drawn and can repeat the call.
  return py::make_tuple(spectrum_cells(out), py::int_(vd::spectrum_seed(out)));
}

// ---------------------------------------------------------------- surrogates

// A surrogate run's result, owned by Python.
struct ChanceObj {
  // Deleted exactly once, by the destructor, which is why copying is disabled: two copies would
  // both delete the same result.
  vd::Chance *c;
  explicit ChanceObj(vd::Chance *c) : c(c) {}
  ChanceObj(const ChanceObj &) = delete;
  ChanceObj &operator=(const ChanceObj &) = delete;
  ~ChanceObj() { vd::chance_delete(c); }
};

// The settings that made a result, by the Python names of the parameters.
py::dict params_of(const vd::Chance *c) {
  const vd::SurrogateParams &p = vd::chance_params(c);
  auto name = [](vd::Param q) { return vd::param_name(q, PY); };
  py::dict d;
  d[name(vd::Param::width)] = p.mine.width;
  d[name(vd::Param::target)] = vd::name_of(p.mine.target, PY);
  d[name(vd::Param::kind)] = vd::name_of(p.mine.kind, PY);
  d[name(vd::Param::min_support)] = p.mine.min_support;
  d[name(vd::Param::min_size)] = p.mine.min_size;
  d[name(vd::Param::max_size)] = p.mine.max_size;
  d[name(vd::Param::search)] = vd::name_of(p.mine.search, PY);
  // Copied into a vector, which becomes a Python list; the dict thus keeps no pointer into the
  // result. An empty border gives an empty list.
  d[name(vd::Param::border)] = std::vector<int>(p.mine.border, p.mine.border + p.mine.nborder);
  d[name(vd::Param::count)] = p.count;
  d[name(vd::Param::method)] = vd::name_of(p.method, PY);
  d[name(vd::Param::density)] = vd::name_of(p.density, PY);
  d[name(vd::Param::jitter)] = p.jitter;
  d[name(vd::Param::block)] = p.block;
  d[name(vd::Param::t_start)] = p.t_start;
  d[name(vd::Param::t_stop)] = p.t_stop;
  d[name(vd::Param::seed)] = py::int_(p.seed);
  d[name(vd::Param::threads)] = p.threads;
  d[name(vd::Param::first)] = p.first;
  return d;
}

// Progress of a surrogate run: the Python callable, called with the number of finished
// surrogates. The engine calls from one worker thread at a time with increasing counts; the
// call takes the GIL for the callable, whose errors are dropped (a display must not end the
// run).
void progress(int64_t done, int64_t, void *data) {
  // The calling thread has given up the GIL in run_engine. If it still held it during the run, a
  // worker thread would block here.
  py::gil_scoped_acquire gil;
  PyObject *r = PyObject_CallFunction(static_cast<PyObject *>(data), "L",
                                      static_cast<long long>(done));
  if (r) Py_DECREF(r);
  else PyErr_Clear();
}

// The settings of a surrogate run, with the storage its border points into.
struct Run {
  // run_settings leaves p.mine at its defaults; the caller copies m.p into it. That copy takes the
  // border pointer but not the numbers, so the Run has to stay alive until the engine call is
  // over.
  Mining m;
  vd::SurrogateParams p;
};

Run run_settings(double width, const std::string &target, const std::string &kind,
                 py::handle min_support, py::handle min_size, py::handle max_size,
                 const std::string &search, py::handle border, py::handle count,
                 const std::string &method, const std::string &density, double jitter,
                 double block_length, double t_start, double t_stop, py::handle seed,
                 py::handle threads, py::handle first, const py::object &fn) {
  // The empty braces give the surrogate settings their default values; every field not set below
  // keeps them.
  Run r{mining(width, target, kind, min_support, min_size, max_size, search, border), {}};
  vd::SurrogateParams &p = r.p;
  p.count = whole(count, vd::Param::count);
  p.method = choice<vd::Method>(method, vd::Param::method);
  p.density = choice<vd::Density>(density, vd::Param::density);
  // The floating-point settings are passed on as they come, including NaN and infinities, which
  // the engine reads as requests for its defaults or the data's range.
  p.jitter = jitter;
  p.block = block_length;
  p.t_start = t_start;
  p.t_stop = t_stop;
  p.seed = seed_of(seed);
  p.threads = threads.is_none() ? 0 : static_cast<int>(whole(threads, vd::Param::threads));
  p.first = first.is_none() ? 0 : whole(first, vd::Param::first);
  if (!fn.is_none()) {
    p.progress = progress;
    // A borrowed pointer: the callable is kept alive by the arguments of the Python call, which
    // lasts longer than the run.
    p.progress_data = fn.ptr();
  }
  return r;
}

std::unique_ptr<ChanceObj> surrogates(
    const py::list &trains, double width, const std::string &target, const std::string &kind,
    py::handle min_support, py::handle min_size, py::handle max_size, const std::string &search,
    py::handle border, py::handle count, const std::string &method, const std::string &density,
    double jitter, double block_length, double t_start, double t_stop, py::handle seed,
    py::handle threads, py::handle first, const py::object &fn, bool partial) {
  Run r = run_settings(width, target, kind, min_support, min_size, max_size, search, border,
                       count, method, density, jitter, block_length, t_start, t_stop, seed,
                       threads, first, fn);
  vd::SurrogateParams &p = r.p;
  p.mine = r.m.p;
  validate(p);
  TrainsPtr t = read_trains(trains);
  vd::Chance *out = nullptr;
  vd::Error err;
  vd::Status s =
      run_engine([&](vd::Error *e) { return vd::surrogates(t.get(), p, PY, &out, e); }, &err);
  // Wrapped before the status is looked at, so that an unwanted partial result is freed when check
  // throws.
  auto res = std::make_unique<ChanceObj>(out);
  // An interrupted run returns normally only if the caller asked for partial results and the
  // engine has one to give. In every other case check raises KeyboardInterrupt.
  if (s == vd::Status::aborted && out && partial) return res;
  check(s, err);
  return res;
}

py::array_t<Cell> chance_cells(const ChanceObj &c, bool mean) {
  int64_t n = vd::chance_count(c.c);
  // A run interrupted early can hold no finished surrogate; the scale is then 0 instead of a
  // division by zero. With 200 surrogates the scale is 0.005, so a sum of 50 becomes a mean of
  // 0.25.
  double scale = mean ? (n > 0 ? 1.0 / static_cast<double>(n) : 0.0) : 1.0;
  return cells([&c](vd::CellFn *fn, void *data) { vd::chance_walk(c.c, fn, data); }, scale);
}

py::array_t<uint64_t> chance_export(const ChanceObj &c) {
  size_t len = 0;
  // Called with no buffer just to learn the number of words; the second call fills an array of
  // that size, and its status is the one that counts.
  vd::chance_export(c.c, nullptr, 0, &len);
  py::array_t<uint64_t> out(static_cast<py::ssize_t>(len));
  size_t got = 0;
  if (vd::chance_export(c.c, out.mutable_data(), len, &got) != vd::Status::ok)
    raise(PyExc_RuntimeError, "the result could not be exported");
  return out;
}

std::unique_ptr<ChanceObj> chance_import(
    const py::array_t<uint64_t, py::array::c_style | py::array::forcecast> &words) {
  if (words.ndim() != 1) raise(PyExc_ValueError, "the words must be one-dimensional");
  vd::Chance *out = nullptr;
  vd::Error err;
  // err goes into check by reference, so check sees the message the inner call has written.
  check(vd::chance_import(words.data(), static_cast<size_t>(words.shape(0)), PY, &out, &err),
        err);
  return std::make_unique<ChanceObj>(out);
}

void chance_merge(ChanceObj &into, const ChanceObj &from) {
  vd::Error err;
  // Changes into and leaves from as it was; a merge that the engine refuses is raised as an
  // exception.
  check(vd::chance_merge(into.c, from.c, PY, &err), err);
}

std::unique_ptr<ChanceObj> merge_all(const std::vector<const ChanceObj *> &parts) {
  if (parts.empty()) raise(PyExc_ValueError, "nothing to merge");
  // pybind11 passes a None in the list as a null pointer. All entries are tested before the first
  // merge, so no work is done for a list that cannot succeed.
  for (const ChanceObj *p : parts)
    if (!p) raise(PyExc_TypeError, "only Chance results can be merged");
  // ChanceObj cannot be copied, so the first shard is cloned by exporting and importing it. The
  // others are merged into the clone; if one does not fit, the exception discards the clone.
  std::unique_ptr<ChanceObj> out = chance_import(chance_export(*parts[0]));
  for (size_t i = 1; i < parts.size(); ++i) chance_merge(*out, *parts[i]);
  return out;
}

// ---------------------------------------------------------------- significance

using SignificancePtr = std::unique_ptr<vd::Significance, void (*)(vd::Significance *)>;

// Python's spelling of an engine name: '_' where the engine writes '-'.
py::str python_name(const char *name) {
  std::string s(name);
  for (char &c : s)
    if (c == '-') c = '_';
  return py::str(s);
}

// The test's result as a dict for the Python layer: "patterns" (tuples items, support,
// p-value, level, verdict, by, occurrences or None), "sizes" (tuples size, max_support,
// exceed, p-value, level, rejected), "warnings", "spectrum", "chance", "seed", "surrogates",
// "needed", "params".
py::dict significance_result(vd::Significance *s, std::unique_ptr<ChanceObj> chance) {
  // Everything is copied out of s into Python objects, because the caller deletes s as soon as
  // this returns. Only the chance result is handed over without a copy.
  py::dict d;
  py::list pats;
  for (int i = 0; i < s->npatterns; ++i) {
    const vd::SigPattern &p = s->patterns[i];
    py::tuple items(p.size);
    for (int k = 0; k < p.size; ++k) items[k] = p.items[k];
    py::object occ = py::none();
    if (p.occurrences) {
      // One row per occurrence and one column per item, row after row in both buffers, so a single
      // memcpy does. Support 5 and size 3 make a 5 x 3 array of 15 doubles.
      auto rows = static_cast<py::ssize_t>(p.support), cols = static_cast<py::ssize_t>(p.size);
      py::array_t<double> a({rows, cols});
      std::memcpy(a.mutable_data(), p.occurrences,
                  static_cast<size_t>(p.support) * static_cast<size_t>(p.size) * sizeof(double));
      occ = std::move(a);
    }
    pats.append(py::make_tuple(items, p.support, p.pvalue, p.level,
                               python_name(vd::name_of(p.verdict)), p.by, occ));
  }
  d["patterns"] = pats;
  py::list sizes;
  for (int i = 0; i < s->nsizes; ++i) {
    const vd::SigSize &z = s->sizes[i];
    sizes.append(py::make_tuple(z.size, z.max_support, z.exceed, z.pvalue, z.level, z.rejected));
  }
  d["sizes"] = sizes;
  py::list warns;
  for (int i = 0; i < s->nwarnings; ++i) warns.append(s->warnings[i].text);
  d["warnings"] = warns;
  d["spectrum"] = spectrum_cells(s->spectrum);
  d["seed"] = py::int_(s->seed);
  d["surrogates"] = s->surrogates;
  d["needed"] = s->needed;
  // Read back from the result, so the dict shows the settings the engine recorded with it.
  const vd::SignificanceParams &sp = s->params;
  py::dict params;
  params["alpha"] = sp.alpha;
  params["correction"] = python_name(vd::name_of(sp.correction));
  params["reduce"] = sp.reduce;
  params["overlap"] = sp.overlap;
  params["occurrences"] = sp.occurrences;
  d["params"] = params;
  // Python takes over the ownership; a null pointer arrives there as None.
  d["chance"] = py::cast(std::move(chance));
  return d;
}

py::dict significance(const py::list &trains, double width, const std::string &target,
                      const std::string &kind, py::handle min_support, py::handle min_size,
                      py::handle max_size, const std::string &search, py::handle border,
                      py::handle count, const std::string &method, const std::string &density,
                      double jitter, double block_length, double t_start, double t_stop,
                      py::handle seed, py::handle threads, const py::object &fn, double alpha,
                      const std::string &correction, bool reduce, py::handle overlap,
                      bool occurrences, ChanceObj *given) {
  // Prepares the run as surrogates does and adds the settings of the test.
  // sp.surrogates.mine.border points into r, so r has to outlive the engine call.
  vd::SignificanceParams sp;
  Run r = run_settings(width, target, kind, min_support, min_size, max_size, search, border,
                       count, method, density, jitter, block_length, t_start, t_stop, seed,
                       threads, py::none(), fn);
  sp.surrogates = r.p;
  sp.surrogates.mine = r.m.p;
  sp.alpha = alpha;
  if (!vd::parse_correction(correction.c_str(), &sp.correction)) {
    std::string msg = "correction must be one of ";
    // The comma is left out before holm because it comes first; another name at the front would
    // need this test changed.
    for (auto c : {vd::Correction::holm, vd::Correction::bonferroni,
                   vd::Correction::benjamini_hochberg})
      msg += std::string(c == vd::Correction::holm ? "" : ", ") +
             python_name(vd::name_of(c)).cast<std::string>();
    raise(PyExc_ValueError, msg.c_str());
  }
  sp.reduce = reduce;
  PyObject *i = PyNumber_Index(overlap.ptr());
  if (!i) {
    PyErr_Clear();
    raise(PyExc_TypeError, "overlap must be an integer");
  }
  int over = 0;
  long long h = PyLong_AsLongLongAndOverflow(i, &over);
  Py_DECREF(i);
  // Unlike whole, this clamps instead of rejecting: 5000000000 becomes 2147483647, 3 stays 3 and
  // -7 becomes -1. over is looked at first on each side, because on overflow h is -1 whatever the
  // direction.
  sp.overlap = over > 0 || h > std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
               : over < 0 || h < 0                              ? -1
                                                                : static_cast<int>(h);
  sp.occurrences = occurrences;
  TrainsPtr t = read_trains(trains);
  vd::Significance *out = nullptr;
  vd::Error err;
  const vd::Chance *against = given ? given->c : nullptr;
  vd::Status s = run_engine(
      [&](vd::Error *e) { return vd::significance(t.get(), sp, against, PY, &out, e); }, &err);
  SignificancePtr owned(out, vd::significance_delete);
  check(s, err);
  // A chance result the call ran moves to Python; a given one stays the caller's.
  std::unique_ptr<ChanceObj> chance;
  // The flag is cleared only after the new owner exists. If make_unique throws,
  // significance_delete still frees the result; once the flag is false it no longer does, so the
  // result is not deleted twice.
  if (out->owns_chance) {
    chance = std::make_unique<ChanceObj>(out->chance);
    out->owns_chance = false;
  }
  // Reads out, which owned keeps alive until the dict is complete.
  return significance_result(out, std::move(chance));
}

// Warnings about a width and jitter (NaN: none) that look wrong for the trains, as sentences;
// cheap enough to give before a long run.
py::list warnings_for(const py::list &trains, double width, double jitter) {
  // Sorted copies, so the caller's arrays keep their order. The pointers are collected in a second
  // loop, when every copy is in place.
  std::vector<std::vector<double>> sorted;
  std::vector<const double *> times;
  std::vector<int> lens;
  for (py::handle obj : trains) {
    auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(obj);
    if (!a || a.ndim() != 1) raise(PyExc_TypeError, "trains must be 1-D sequences of numbers");
    sorted.emplace_back(a.data(), a.data() + a.shape(0));
  }
  for (auto &t : sorted) {
    std::sort(t.begin(), t.end());
    times.push_back(t.data());
    lens.push_back(static_cast<int>(t.size()));
  }
  vd::Warning w[8];
  int n;
  {
    py::gil_scoped_release nogil;
    n = vd::setting_warnings(times.data(), lens.data(), static_cast<int>(times.size()), width,
                             jitter, w, 8);
  }
  if (n < 0) raise(PyExc_MemoryError, NOMEM);
  py::list out;
  // Bounded by both n and the size of w, so a return value above 8 would not read past the array.
  for (int i = 0; i < n && i < 8; ++i) out.append(w[i].text);
  return out;
}

// The engine's defaults and names, for the Python layer's signatures and docstrings.
py::dict defaults() {
  // Default-constructed records carry the engine's defaults, so no number has to be repeated here.
  // The keys are the Python parameter names, except jitter_factor, which is spelled out.
  vd::MineParams mp;
  vd::SurrogateParams sp;
  vd::EstimateParams ep;
  auto name = [](vd::Param q) { return vd::param_name(q, PY); };
  py::dict d;
  d[name(vd::Param::target)] = vd::name_of(mp.target, PY);
  d[name(vd::Param::kind)] = vd::name_of(mp.kind, PY);
  d[name(vd::Param::min_support)] = mp.min_support;
  d[name(vd::Param::min_size)] = mp.min_size;
  d[name(vd::Param::search)] = vd::name_of(mp.search, PY);
  d[name(vd::Param::count)] = sp.count;
  d[name(vd::Param::method)] = vd::name_of(sp.method, PY);
  d[name(vd::Param::density)] = vd::name_of(sp.density, PY);
  d[name(vd::Param::alpha)] = ep.alpha;
  d[name(vd::Param::samples)] = ep.samples;
  d[name(vd::Param::equiv)] = ep.equiv;
  d["jitter_factor"] = vd::default_jitter_factor;
  return d;
}

template <class E> py::list names_of() {
  py::list out;
  // E{} only selects the overload; its value is not used. The array of names ends with a null
  // pointer.
  for (const char *const *n = vd::names(E{}, PY); *n; ++n) out.append(*n);
  return out;
}

// The order is the one to_patterns fills by position, and the null entry ends the list. A new
// field needs a line here, a higher count in pattern_desc and a SetItem there.
PyStructSequence_Field pattern_fields[] = {
    {"items", "the pattern's items: train indices (or names), ascending for sets, in time "
              "order for permutations and sequences"},
    {"support", "number of synchronous occurrences, no event taking part in two"},
    {nullptr, nullptr},
};
// The last number says how many fields belong to the tuple itself: with 2, a Pattern unpacks as
// items, support.
PyStructSequence_Desc pattern_desc = {
    "vandrel.Pattern", "A pattern found by vandrel.mine: its items and its support.",
    pattern_fields, 2};

constexpr const char *CHANCE_DOC = R"(The result of a surrogate run (or of several shards merged).

Holds, over the surrogates done, the summed spectrum (patterns by size and support) and, per
size z, the histogram of the largest support of a size-z pattern in one surrogate, with the
seed and the settings that made it. Picklable (through export/import), so that it can travel
between processes. Results of shards of one run (same settings and seed, other first
surrogate numbers) merge into the result of the whole run.)";

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Native part of the vandrel package; use the functions of vandrel itself.";
  // Buffers of the conversions (std::vector) that cannot grow: the library's own message.
  py::register_exception_translator([](std::exception_ptr p) {
    // Any other exception leaves this function again, and pybind11 passes it to the translators
    // registered before.
    try {
      if (p) std::rethrow_exception(p);
    } catch (const std::bad_alloc &) {
      PyErr_SetString(PyExc_MemoryError, NOMEM);
    } catch (const std::length_error &) {
      // A vector asked for more elements than it can ever hold throws length_error, which pybind11
      // would otherwise report as a ValueError.
      PyErr_SetString(PyExc_MemoryError, NOMEM);
    }
  });
  // Must run before dtype::of<Cell>() below and before any array of Cell is made, since both look
  // up the layout registered here.
  PYBIND11_NUMPY_DTYPE(Cell, size, support, count);

  pattern_type = PyStructSequence_NewType(&pattern_desc);
  if (!pattern_type) throw py::error_already_set();
  // The module takes over the reference from PyStructSequence_NewType; pattern_type goes on
  // pointing at the type without a reference of its own.
  m.add_object("Pattern", py::reinterpret_steal<py::object>(
                              reinterpret_cast<PyObject *>(pattern_type)));
  m.attr("SPECTRUM_DTYPE") = py::dtype::of<Cell>();
  m.attr("DEFAULTS") = defaults();
  py::dict names;
  names["target"] = names_of<vd::Target>();
  names["kind"] = names_of<vd::Kind>();
  names["search"] = names_of<vd::Search>();
  names["method"] = names_of<vd::Method>();
  names["density"] = names_of<vd::Density>();
  m.attr("NAMES") = names;

  // No argument has a default here, so the caller has to pass them all; the engine's defaults are
  // offered separately in DEFAULTS.
  m.def("mine", &mine,
        "Mines the patterns; returns (list of Pattern, truncated), truncated being True when "
        "max_patterns stopped the search with more patterns left.",
        py::arg("trains"), py::arg("width"), py::arg("target"), py::arg("kind"),
        py::arg("min_support"), py::arg("min_size"), py::arg("max_size"), py::arg("search"),
        py::arg("border"), py::arg("max_patterns"), py::arg("names"));
  m.def("spectrum", &spectrum,
        "Counts the data's patterns by size and support; a structured array of SPECTRUM_DTYPE.",
        py::arg("trains"), py::arg("width"), py::arg("target"), py::arg("kind"),
        py::arg("min_support"), py::arg("min_size"), py::arg("max_size"), py::arg("search"),
        py::arg("border"));
  m.def("estimate", &estimate,
        "Estimates the chance spectrum; returns (structured array of SPECTRUM_DTYPE with the "
        "expected counts, the seed used).",
        py::arg("trains"), py::arg("width"), py::arg("kind"), py::arg("min_support"),
        py::arg("min_size"), py::arg("max_size"), py::arg("alpha"), py::arg("samples"),
        py::arg("equiv"), py::arg("seed"));
  // For example, shards (first 0, count 600) and (first 600, count 400) cover surrogates 0 to 999
  // without overlap, as one run of 1000 would.
  m.def("surrogates", &surrogates,
        R"(Runs surrogates first .. first + count - 1 and returns their Chance result.

Surrogate k draws only from its own random stream, derived from (seed, k): the result does not
depend on threads, and a run split into shards (first, count) on any machines merges (merge)
into exactly the result of the whole run, provided every shard gets the same explicit seed
(seed 0 or None draws a new one per call; read it from the result's seed). jitter and
block_length NaN take the engine's defaults; t_start -inf and t_stop +inf the data's range,
rounded outward. progress: None or a callable receiving the number of finished surrogates
(one thread at a time, increasing). Ctrl-C raises KeyboardInterrupt, unless partial is True:
then the result of the surrogates completed so far is returned (count < requested).)",
        py::arg("trains"), py::arg("width"), py::arg("target"), py::arg("kind"),
        py::arg("min_support"), py::arg("min_size"), py::arg("max_size"), py::arg("search"),
        py::arg("border"), py::arg("count"), py::arg("method"), py::arg("density"),
        py::arg("jitter"), py::arg("block_length"), py::arg("t_start"), py::arg("t_stop"),
        py::arg("seed"), py::arg("threads"), py::arg("first"), py::arg("progress"),
        py::arg("partial") = false);

  // No constructor is bound, so Python code gets a Chance only from a run, an import, a merge or
  // unpickling. The default holder is a unique_ptr, which matches what those functions return.
  py::class_<ChanceObj>(m, "Chance", CHANCE_DOC)
      .def_property_readonly(
          "count", [](const ChanceObj &c) { return vd::chance_count(c.c); },
          "Number of surrogates done.")
      .def_property_readonly(
          "requested", [](const ChanceObj &c) { return vd::chance_params(c.c).count; },
          "Number of surrogates asked for (summed over merged shards); above count after an "
          "interrupted run.")
      .def_property_readonly(
          "seed", [](const ChanceObj &c) { return py::int_(vd::chance_seed(c.c)); },
          "The seed used; passing it again repeats the run.")
      .def_property_readonly(
          "params", [](const ChanceObj &c) { return params_of(c.c); },
          "The settings that made the result, by parameter name (jitter, t_start and t_stop "
          "as used; first: the smallest surrogate number).")
      .def("sums", [](const ChanceObj &c) { return chance_cells(c, false); },
           "Patterns by size and support summed over the surrogates: a structured array of "
           "SPECTRUM_DTYPE (count infinite when saturated at 2^64 - 1).")
      .def("means", [](const ChanceObj &c) { return chance_cells(c, true); },
           "Mean number of patterns per surrogate by size and support: a structured array of "
           "SPECTRUM_DTYPE.")
      .def("max_support",
           [](const ChanceObj &c) {
             // Scale 1, since these are numbers of surrogates and not sums to be averaged.
             return cells(
                 [&c](vd::CellFn *fn, void *data) { vd::chance_walk_max(c.c, fn, data); }, 1.0);
           },
           "Histogram of the largest support per size: a structured array of SPECTRUM_DTYPE, "
           "one record (size z, support m >= 1, count = number of surrogates whose largest "
           "support of a size-z pattern was m); surrogates without a size-z pattern are count "
           "minus the row's sum.")
      .def("exceed",
           [](const ChanceObj &c, int size, int support) {
             return vd::chance_exceed(c.c, size, support);
           },
           "Number of surrogates with at least one pattern of this size and at least this "
           "support.",
           py::arg("size"), py::arg("support"))
      .def("merge", &chance_merge,
           "Adds another shard's surrogates to this result (same settings and seed; ValueError "
           "otherwise).",
           py::arg("other"))
      .def("export", &chance_export,
           "The result as a flat numpy array of uint64 words; chance_import rebuilds it.")
      .def(py::pickle([](const ChanceObj &c) { return py::make_tuple(chance_export(c)); },
                      [](const py::tuple &state) {
                        // The pickled state is a tuple with the exported words as its one entry;
                        // they go through the same import, with the same checks, as words passed
                        // to chance_import.
                        return chance_import(state[0].cast<
                            py::array_t<uint64_t, py::array::c_style | py::array::forcecast>>());
                      }));
  m.def("chance_import", &chance_import,
        "Rebuilds a Chance from the words of Chance.export (ValueError for anything else).",
        py::arg("words"));
  m.def("merge", &merge_all,
        "A new Chance holding the surrogates of all given shards of one run (same settings and "
        "seed; ValueError otherwise); the shards stay as they are.",
        py::arg("chances"));

  // A chance of None arrives as a null pointer, which makes the engine run its own surrogates.
  m.def("significance", &significance,
        R"(Tests which mined patterns chance does not explain; returns a dict (see the Python
layer's vandrel.significance for the meaning): "patterns" as tuples (items, support, p-value,
level, verdict, by, occurrences or None), "sizes" as tuples (size, max_support, exceed,
p-value, level, rejected), "warnings", "spectrum", "chance" (the Chance the call ran, or None
when one was given), "seed", "surrogates", "needed", "params". given: a Chance made with the
same mining settings, tested against instead of running surrogates.)",
        py::arg("trains"), py::arg("width"), py::arg("target"), py::arg("kind"),
        py::arg("min_support"), py::arg("min_size"), py::arg("max_size"), py::arg("search"),
        py::arg("border"), py::arg("count"), py::arg("method"), py::arg("density"),
        py::arg("jitter"), py::arg("block_length"), py::arg("t_start"), py::arg("t_stop"),
        py::arg("seed"), py::arg("threads"), py::arg("progress"), py::arg("alpha"),
        py::arg("correction"), py::arg("reduce"), py::arg("overlap"), py::arg("occurrences"),
        py::arg("chance").none(true));

  m.def("setting_warnings", &warnings_for,
        "Warnings (a list of sentences) about a width and jitter (NaN: none) that look wrong "
        "for the trains, e.g. a width in another unit than the times.",
        py::arg("trains"), py::arg("width"), py::arg("jitter"));

  // Test hooks of the allocation layer, for the allocation-failure sweep of the tests.
  m.def("_mem_fail", &vd::alloc_fail, "Makes the nth allocation from now fail (0 disarms).");
  m.def("_mem_live", &vd::alloc_live, "Number of blocks allocated and not yet released.");
  m.def("_mem_injected", &vd::alloc_injected, "Whether an armed failure was injected.");
}
