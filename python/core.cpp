// The extension module vandrel._core: converts Python trains into a train set, runs the
// engine's mining job, surrogate generation or estimation with the GIL released and SIGINT
// turned into an abort of the call, and returns the patterns as typed records or a spectrum as
// a numpy structured array. The decoding of names, units and keyword arguments lives in the
// package's Python layer.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

#include "data/tract.h"
#include "data/train.h"
#include "engine/vandrel.h"
#include "engine/vdlpsp.h"
#include "report/report.h"
#include "spectrum/patspec.h"
#include "util/mem.h"
#include "util/random.h"
#include "util/sigint.h"
#include "util/symtab.h"

namespace py = pybind11;

namespace {

// One cell of a returned spectrum.
struct Cell {
  int32_t size;
  int32_t support;
  double count;
};

constexpr const char *NOMEM = "not enough memory";

// The record type of a pattern, created when the module is initialised.
PyTypeObject *pattern_type = nullptr;

[[noreturn]] void raise(PyObject *type, const char *msg) {
  PyErr_SetString(type, msg);
  throw py::error_already_set();
}

// Ends a call whose engine run returned r: KeyboardInterrupt after an abort, MemoryError after
// any other failure. While the call ran, the engine's SIGINT handler stood in for Python's,
// which could not run without the GIL; the call's SigCall puts Python's back.
void finish(SigCall &call, int r) {
  if (call.end()) raise(PyExc_KeyboardInterrupt, "user abort");
  if (r != 0) raise(PyExc_MemoryError, NOMEM);
}

// The event times of the trains, checked and viewed without copying where the layout allows.
struct Input {
  std::vector<py::array_t<double, py::array::c_style | py::array::forcecast>> arrays;
  std::vector<const double *> times;
  std::vector<int> lens;
};

Input read_trains(const py::list &trains) {
  Input in;
  size_t n = trains.size();
  if (n > static_cast<size_t>(INT_MAX)) raise(PyExc_ValueError, "too many trains");
  in.arrays.reserve(n);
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
    char kind = any ? any.dtype().kind() : 0;
    if (kind != 'i' && kind != 'u' && kind != 'f') {
      PyErr_Clear();
      std::snprintf(msg, sizeof msg, "trains[%zu] is not a sequence of real numbers", i);
      raise(PyExc_TypeError, msg);
    }
    auto a = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(any);
    if (!a) throw py::error_already_set();
    if (a.ndim() != 1) {
      std::snprintf(msg, sizeof msg, "trains[%zu] must be one-dimensional", i);
      raise(PyExc_ValueError, msg);
    }
    if (a.shape(0) > INT_MAX) {
      std::snprintf(msg, sizeof msg, "trains[%zu] has too many events", i);
      raise(PyExc_ValueError, msg);
    }
    // +inf would end the train early (its count and its events would disagree), -inf stops
    // the window counting at once, NaN defeats the sorting.
    const double *t = a.data();
    for (py::ssize_t j = 0; j < a.shape(0); ++j)
      if (!std::isfinite(t[j])) {
        std::snprintf(msg, sizeof msg, "trains[%zu][%zd] is not a finite number", i, j);
        raise(PyExc_ValueError, msg);
      }
    in.times.push_back(t);
    in.lens.push_back(static_cast<int>(a.shape(0)));
    in.arrays.push_back(std::move(a));
  }
  return in;
}

// Returns a new train set over a new item base (item i named i) with a copy of every train, or
// null when memory is exhausted; nothing is left allocated. Needs no GIL.
TrainSet *make_trainset(const Input &in) {
  ItemBase *base = ib_create(IB_INTNAMES, 0, st_inthash, st_intcmp, nullptr, nullptr);
  TrainSet *tns = nullptr;
  bool ok = base != nullptr;
  int n = static_cast<int>(in.times.size());
  for (int i = 0; ok && i < n; ++i) {
    int key[2] = {i, 0};  // an int name fills the first 4 of 8 key bytes
    ok = ib_add(base, key) == i;
  }
  if (ok) ok = (tns = tns_create(base)) != nullptr;
  for (int i = 0; ok && i < n; ++i) {
    Train *trn = trn_create(i, in.times[i], in.lens[i]);
    ok = trn && tns_add(tns, trn) == 0;
    if (!ok) trn_delete(trn);
  }
  if (ok) return tns;
  if (tns) tns_delete(tns, 1);
  else if (base) ib_delete(base);
  return nullptr;
}

// The reported patterns, collected in native buffers while the GIL is released: the item names
// of all patterns one after another, and a length and a support per pattern.
struct Collector {
  int *items = nullptr;
  size_t icnt = 0, icap = 0;
  int *lens = nullptr;
  int *supps = nullptr;
  size_t cnt = 0, cap = 0;
  int err = 0;  // -1 once an allocation failed; then nothing more is collected
  bool ascending = false;  // set patterns: items by ascending index (their order means nothing)
  ~Collector() {
    mem_free(items);
    mem_free(lens);
    mem_free(supps);
  }
};

// Grows *p to hold cap ints. Returns false when memory is exhausted (*p stays valid).
bool grow(int **p, size_t cap) {
  auto *q = static_cast<int *>(mem_realloc(*p, cap * sizeof(int)));
  if (!q) return false;
  *p = q;
  return true;
}

// A failed collection stops the search at once (through the reporter's cberr): nothing found
// after it could be kept anyway.
void collect(ItemSetReporter *isr, void *data) {
  auto *col = static_cast<Collector *>(data);
  auto fail = [col, isr] { col->err = isr->cberr = -1; };
  if (col->err) return fail();
  if (col->cnt >= col->cap) {
    size_t cap = col->cap + (col->cap < 1024 ? 1024 : col->cap / 2);
    if (!grow(&col->lens, cap) || !grow(&col->supps, cap)) return fail();
    col->cap = cap;
  }
  auto n = static_cast<size_t>(isr->count);
  if (col->icnt + n > col->icap) {
    size_t cap = col->icap + (col->icap / 2 > 4096 ? col->icap / 2 : 4096);
    if (cap < col->icnt + n) cap = col->icnt + n;
    if (!grow(&col->items, cap)) return fail();
    col->icap = cap;
  }
  int *dst = col->items + col->icnt;
  for (size_t k = 0; k < n; ++k)  // the name is the train's position in the input
    std::memcpy(dst + k, ib_name(isr->base, isr->items[k]), sizeof(int));
  if (col->ascending)  // patterns are small: insertion sort
    for (size_t k = 1; k < n; ++k)
      for (size_t j = k; j > 0 && dst[j - 1] > dst[j]; --j) std::swap(dst[j - 1], dst[j]);
  col->icnt += n;
  col->lens[col->cnt] = static_cast<int>(n);
  col->supps[col->cnt] = isr->supports[isr->count];
  col->cnt += 1;
}

// Owns a prepared miner (with its train set, reporter and spectrum) until the call ends.
struct MinerGuard {
  Miner *miner = nullptr;
  ~MinerGuard() {
    if (miner) vdl_delete(miner, 1);
  }
};

// Takes a new reference from the C API; a failure to allocate it raises this library's
// MemoryError message rather than Python's bare one.
py::object steal(PyObject *p) {
  if (!p) {
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) raise(PyExc_MemoryError, NOMEM);
    throw py::error_already_set();
  }
  return py::reinterpret_steal<py::object>(p);
}

// The collected patterns as a list of Pattern records; items are names[id] when names is not
// None, else the integer ids.
py::list to_patterns(const Collector &col, const py::object &names) {
  PyObject *nl = names.is_none() ? nullptr : names.ptr();
  auto out = py::reinterpret_steal<py::list>(
      steal(PyList_New(static_cast<py::ssize_t>(col.cnt))).release());
  const int *items = col.items;
  for (size_t i = 0; i < col.cnt; items += col.lens[i++]) {
    py::object set = steal(PyTuple_New(col.lens[i]));
    for (int k = 0; k < col.lens[i]; ++k) {
      PyObject *item =
          nl ? PyList_GET_ITEM(nl, items[k]) : steal(PyLong_FromLong(items[k])).release().ptr();
      if (nl) Py_INCREF(item);
      PyTuple_SET_ITEM(set.ptr(), k, item);
    }
    py::object rec = steal(PyStructSequence_New(pattern_type));
    py::object supp = steal(PyLong_FromLong(col.supps[i]));
    PyStructSequence_SetItem(rec.ptr(), 0, set.release().ptr());
    PyStructSequence_SetItem(rec.ptr(), 1, supp.release().ptr());
    PyList_SET_ITEM(out.ptr(), static_cast<py::ssize_t>(i), rec.release().ptr());
  }
  return out;
}

// The nonzero cells of the spectrum by size, then support, with count = frequency * scale.
py::array_t<Cell> to_array(const PatternSpectrum *psp, double scale) {
  uint64_t n = psp ? psp_sigcnt(psp) : 0;
  py::array_t<Cell> out(static_cast<py::ssize_t>(n));
  Cell *c = out.mutable_data();
  uint64_t k = 0;
  for (int z = psp ? psp_min(psp) : 1; psp && z <= psp_max(psp) && k < n; ++z) {
    int hi = psp_rowmax(psp, z);
    for (long long s = psp_rowmin(psp, z); s <= hi && k < n; ++s) {
      uint64_t f = psp_getfrq(psp, z, static_cast<int>(s));
      if (f) c[k++] = {z, static_cast<int32_t>(s), static_cast<double>(f) * scale};
    }
  }
  return out;
}

// Checks the scalar arguments as the other front ends do (the Python layer checks them first,
// with the same messages; these keep the module safe when called directly).
void check_job(double width, int zmin, int zmax) {
  if (!(width >= 0)) raise(PyExc_ValueError, "width must be >= 0");
  if (zmin <= 0) raise(PyExc_ValueError, "zmin must be > 0");
  if (zmax > 0 && zmax < zmin) raise(PyExc_ValueError, "zmax must be >= zmin");
}

VdlJob make_job(int target, double width, double supp, int zmin, int zmax, int algo, int mode,
                const std::vector<int> &border) {
  check_job(width, zmin, zmax);
  return VdlJob{target, width, std::fabs(supp), zmin, zmax > 0 ? zmax : VDL_NOLIMIT, algo, mode,
                border.empty() ? nullptr : border.data(), static_cast<int>(border.size())};
}

// Mines the trains with a job; collects the patterns into col, or, with col null, counts them
// into the miner's spectrum, which stays in guard for the caller to read.
void run_job(const py::list &trains, const VdlJob &job, Collector *col, MinerGuard &guard) {
  Input in = read_trains(trains);
  SigCall call;
  // A Ctrl-C that Python's handler caught before the engine's took over stops the call too.
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  int r;
  {
    py::gil_scoped_release nogil;
    TrainSet *tns = make_trainset(in);
    if (tns)
      guard.miner = vdl_prepare(&job, tns, col ? 0 : VDL_SPECTRUM, collect, col);
    r = guard.miner ? vdl_run(guard.miner) : -1;
    if (r == 0 && col && col->err) r = -1;
  }
  finish(call, r);
}

py::list mine(const py::list &trains, double width, int target, double supp, int zmin, int zmax,
              int algo, int mode, const std::vector<int> &border, const py::object &names) {
  if (!names.is_none() &&
      (!PyList_Check(names.ptr()) || py::len(names) != trains.size()))
    raise(PyExc_ValueError, "names must have one entry per train");
  VdlJob job = make_job(target, width, supp, zmin, zmax, algo, mode, border);
  Collector col;
  col.ascending = (target & VDL_ORDERED) == 0;
  MinerGuard guard;
  run_job(trains, job, &col, guard);
  return to_patterns(col, names);
}

py::array_t<Cell> spectrum(const py::list &trains, double width, int target, double supp,
                           int zmin, int zmax, int algo, int mode,
                           const std::vector<int> &border) {
  VdlJob job = make_job(target, width, supp, zmin, zmax, algo, mode, border);
  MinerGuard guard;
  run_job(trains, job, nullptr, guard);
  return to_array(vdl_spectrum(guard.miner), 1.0);
}

// The estimated spectrum of the trains, counts divided by equiv again. The estimation does not
// poll the abort flag: a Ctrl-C during it is reported when it is done.
py::array_t<Cell> estimate(const py::list &trains, double width, int target, double supp,
                           int zmin, int zmax, long long equiv, long long smpls, double alpha,
                           long long seed) {
  check_job(width, zmin, zmax);
  if (smpls <= 0) raise(PyExc_ValueError, "smpls must be > 0");
  auto eq = static_cast<uint64_t>(equiv > 0 ? equiv : 1);
  Input in = read_trains(trains);
  SigCall call;
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  PatternSpectrum *psp = nullptr;
  {
    py::gil_scoped_release nogil;
    if (TrainSet *tns = make_trainset(in)) {  // no miner prepares these trains: sort them here
      tns_sort(tns, 1);
      psp = vdl_estpsp(tns, target, zmin, zmax > 0 ? zmax : VDL_NOLIMIT, eq,
                       static_cast<uint64_t>(smpls), width, std::fabs(supp), alpha, seed);
      tns_delete(tns, 1);
    }
  }
  std::unique_ptr<PatternSpectrum, void (*)(PatternSpectrum *)> owned(psp, psp_delete);
  finish(call, psp ? 0 : -1);
  return to_array(psp, 1.0 / static_cast<double>(eq));
}

// Progress of a surrogate generation: the Python callable, called with the number of finished
// surrogates whenever that number grows. The engine calls in from its worker threads; each
// records the count it reached, and only the worker that holds the turn takes the GIL and
// calls, always with the latest count, so that the callable is entered by one thread at a time
// with increasing values. A worker that finds the turn taken leaves at once: the holder looks
// for a newer count once more after giving the turn up. The callable's errors are dropped (a display must not
// end the generation).
struct Progress {
  PyObject *fn;
  std::atomic<long> latest{0};  // largest count any worker reached
  std::atomic<long> shown{0};   // last count delivered; written only with the turn
  std::atomic<bool> turn{false};
};

void progress(long done, void *data) {
  auto *p = static_cast<Progress *>(data);
  long seen = p->latest.load();
  while (seen < done && !p->latest.compare_exchange_weak(seen, done)) {
  }
  // Deliver while a count is pending; after giving the turn up, look once more, since a count
  // raised just before that found the turn taken and left it to us.
  while (p->latest.load() > p->shown && !p->turn.exchange(true)) {
    for (long v; (v = p->latest.load()) > p->shown;) {
      py::gil_scoped_acquire gil;
      p->shown.store(v);
      PyObject *r = PyObject_CallFunction(p->fn, "l", v);
      if (r) Py_DECREF(r);
      else PyErr_Clear();
    }
    p->turn.store(false);
  }
}

// The spectrum of cnt surrogates of the trains, counts divided by cnt: the mean spectrum.
py::array_t<Cell> surrogate(const py::list &trains, double width, int target, double supp,
                            int zmin, int zmax, int algo, int mode, long long cnt, int method,
                            int dens, double beg, double end, double sigma, double delta,
                            long long seed, int threads, const py::object &fn) {
  VdlJob job = make_job(target, width, supp, zmin, zmax, algo, mode, {});
  if (method < 0 || method >= SUR_CNT) raise(PyExc_ValueError, "invalid surrogate method");
  if (dens < 0 || dens >= RNG_DENSCNT) raise(PyExc_ValueError, "invalid density function");
  if (!(sigma >= 0)) raise(PyExc_ValueError, "sigma must not be negative");
  // An infinite block length makes no blocks, NaN none that end.
  if (!(delta > 0) || std::isinf(delta)) raise(PyExc_ValueError, "delta must be positive");
  if (cnt <= 0 || method == SUR_IDENT) cnt = 1;  // the data themselves are mined once
  Input in = read_trains(trains);
  Progress prog{fn.ptr()};
  SigCall call;
  if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  PatternSpectrum *psp = nullptr;
  {
    py::gil_scoped_release nogil;
    if (TrainSet *tns = make_trainset(in)) {
      psp = vdl_genpsp(tns, job.target, job.zmin, job.zmax, job.algo, job.mode, job.width,
                       job.supp, beg, end, sigma, delta, cnt, method, dens, seed, threads,
                       fn.is_none() ? nullptr : progress, &prog);
      tns_delete(tns, 1);
    }
  }
  std::unique_ptr<PatternSpectrum, void (*)(PatternSpectrum *)> owned(psp, psp_delete);
  finish(call, psp ? 0 : -1);
  return to_array(psp, 1.0 / static_cast<double>(cnt));
}

PyStructSequence_Field pattern_fields[] = {
    {"items", "the pattern's items in pattern order (indices of the trains, or their names)"},
    {"support", "number of synchronous occurrences, no event taking part in two"},
    {nullptr, nullptr},
};
PyStructSequence_Desc pattern_desc = {
    "vandrel.Pattern", "A pattern found by vandrel.mine: its items and its support.",
    pattern_fields, 2};

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "Native part of the vandrel package; use the functions of vandrel itself.";
  // Buffers of the conversions (std::vector) that cannot grow: the library's own message.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const std::bad_alloc &) {
      PyErr_SetString(PyExc_MemoryError, NOMEM);
    } catch (const std::length_error &) {
      PyErr_SetString(PyExc_MemoryError, NOMEM);
    }
  });
  PYBIND11_NUMPY_DTYPE(Cell, size, support, count);

  pattern_type = PyStructSequence_NewType(&pattern_desc);
  if (!pattern_type) throw py::error_already_set();
  m.add_object("Pattern", py::reinterpret_steal<py::object>(
                              reinterpret_cast<PyObject *>(pattern_type)));
  m.attr("SPECTRUM_DTYPE") = py::dtype::of<Cell>();

  m.attr("ALL") = VDL_ALL;
  m.attr("CLOSED") = VDL_CLOSED;
  m.attr("MAXIMAL") = VDL_MAXIMAL;
  m.attr("PERMUT") = VDL_PERMUT;
  m.attr("SEQUENCE") = VDL_SEQUENCE;
  m.attr("BASIC") = VDL_BASIC;
  m.attr("FILTER") = VDL_FILTER;
  m.attr("REPO") = VDL_REPO;
  m.attr("PERFECT") = VDL_PERFECT;
  m.attr("REORDER") = VDL_REORDER;
  m.attr("BASETREE") = VDL_BASETREE;
  m.attr("SORTED") = VDL_SORTED;

  m.def("mine", &mine, "Mines patterns with engine codes; returns a list of Pattern records.",
        py::arg("trains"), py::arg("width"), py::arg("target"), py::arg("supp"), py::arg("zmin"),
        py::arg("zmax"), py::arg("algo"), py::arg("mode"), py::arg("border"), py::arg("names"));
  m.def("spectrum", &spectrum, "Counts the patterns by size and support; a structured array.",
        py::arg("trains"), py::arg("width"), py::arg("target"), py::arg("supp"), py::arg("zmin"),
        py::arg("zmax"), py::arg("algo"), py::arg("mode"), py::arg("border"));

  m.def("estimate", &estimate, "Estimated spectrum with engine codes; a structured array.",
        py::arg("trains"), py::arg("width"), py::arg("target"), py::arg("supp"), py::arg("zmin"),
        py::arg("zmax"), py::arg("equiv"), py::arg("smpls"), py::arg("alpha"), py::arg("seed"));

  m.def("surrogate", &surrogate, "Mean spectrum of surrogates with engine codes.",
        py::arg("trains"), py::arg("width"), py::arg("target"), py::arg("supp"), py::arg("zmin"),
        py::arg("zmax"), py::arg("algo"), py::arg("mode"), py::arg("cnt"), py::arg("method"),
        py::arg("dens"), py::arg("beg"), py::arg("end"), py::arg("sigma"), py::arg("delta"),
        py::arg("seed"), py::arg("threads"), py::arg("progress"));

  // Test hooks of the allocation layer, for the allocation-failure sweep of the tests.
  m.def("_mem_fail", &mem_fail, "Makes the nth allocation from now fail (0 disarms).");
  m.def("_mem_live", &mem_live, "Number of blocks allocated and not yet released.");
  m.def("_mem_injected", &mem_injected, "Whether an armed failure was injected.");
}
