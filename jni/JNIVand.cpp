// The native methods of the Java class vandrel.JNIVand: argument checks, conversion of the Java
// trains into a train set, the mining run, and the conversion of the collected patterns or the
// pattern spectrum into Java arrays. Every failure becomes a Java exception.
#include "jni/JNIVand.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <pthread.h>

#include "data/tract.h"
#include "data/train.h"
#include "engine/vandrel.h"
#include "engine/vdlpsp.h"
#include "report/report.h"
#include "spectrum/patspec.h"
#include "util/mem.h"
#include "util/sigint.h"
#include "util/symtab.h"

namespace {

constexpr const char *NPE = "java/lang/NullPointerException";
constexpr const char *IAE = "java/lang/IllegalArgumentException";
constexpr const char *OOME = "java/lang/OutOfMemoryError";
constexpr const char *IE = "java/lang/InterruptedException";
constexpr const char *CNFE = "java/lang/ClassNotFoundException";
constexpr const char *NOMEM = "not enough memory";
constexpr const char *PSE = "qel/PatSpecElem";

// Java target bits: 0x04 of the low byte is ignored, the bits above it select the kind.
constexpr int J_IGNORED = 0x04;
constexpr int J_PERMUT = 0x100;
constexpr int J_SEQUENCE = 0x400;
// Java mode bits.
constexpr int J_NOPERFECT = 0x02;
constexpr int J_NOREORDER = 0x04;
constexpr int J_BASETREE = 0x100;
constexpr int J_SORTED = 0x200;

// Ends a native call after its engine work: an abort (raised before or during the call) wins
// over any result and is cleared by the last running call; otherwise a failed engine run is
// lack of memory, and a failed conversion has thrown already (result null). Returns the result,
// or null after throwing.
jobject end_call(JNIEnv *env, SigCall &scope, bool ok, jobject result) {
  if (scope.end()) {
    if (result) env->DeleteLocalRef(result);
    return jni_throw_new(env, IE, "user abort"), nullptr;
  }
  if (!ok) return jni_throw_new(env, OOME, NOMEM), nullptr;
  return result;
}

// Checks the arguments shared by all data methods, in their order; throws on the first bad one.
bool check_common(JNIEnv *env, jobjectArray trains, jint target, jdouble width, jint zmin,
                  jint zmax) {
  if (!trains) return jni_throw_new(env, NPE, "trains"), false;
  if (((target & 0xff) & ~J_IGNORED) > 2) return jni_throw_new(env, IAE, "invalid target type"), false;
  if (!(width >= 0)) return jni_throw_new(env, IAE, "width must be >= 0"), false;  // NaN fails too
  if (zmin <= 0) return jni_throw_new(env, IAE, "zmin must be > 0"), false;
  if (zmax > 0 && zmax < zmin) return jni_throw_new(env, IAE, "zmax must be >= zmin"), false;
  return true;
}

// Checks every train before any work is done: a null element would crash the conversion, and
// a time that is not finite breaks the engine (+inf ends a train early, so its count and its
// events disagree; -inf stops the window counting at once; NaN defeats the sorting).
bool check_trains(JNIEnv *env, jobjectArray trains) {
  char msg[64];
  jsize n = env->GetArrayLength(trains);
  for (jsize i = 0; i < n; ++i) {
    auto arr = static_cast<jdoubleArray>(env->GetObjectArrayElement(trains, i));
    if (!arr) {
      std::snprintf(msg, sizeof msg, "trains[%d]", static_cast<int>(i));
      return jni_throw_new(env, NPE, msg), false;
    }
    jsize len = env->GetArrayLength(arr);
    jsize bad = -1;
    if (len > 0) {
      jdouble *t = env->GetDoubleArrayElements(arr, nullptr);
      if (!t) {
        env->DeleteLocalRef(arr);
        return jni_throw_new(env, OOME, NOMEM), false;
      }
      for (jsize j = 0; j < len && bad < 0; ++j)
        if (!std::isfinite(t[j])) bad = j;
      env->ReleaseDoubleArrayElements(arr, t, JNI_ABORT);
    }
    env->DeleteLocalRef(arr);
    if (bad >= 0) {
      std::snprintf(msg, sizeof msg, "trains[%d][%d] is not a finite number", static_cast<int>(i),
                    static_cast<int>(bad));
      return jni_throw_new(env, IAE, msg), false;
    }
  }
  return true;
}

// First character of the report string; 0 for null or "". -1 after throwing.
int first_char(JNIEnv *env, jstring report) {
  if (!report || env->GetStringLength(report) < 1) return 0;
  const jchar *s = env->GetStringChars(report, nullptr);
  if (!s) return jni_throw_new(env, OOME, NOMEM), -1;
  int c = s[0];
  env->ReleaseStringChars(report, s);
  return c;
}

bool is_spectrum(int c) { return c == '#' || c == '|' || c == '-' || c == '='; }

// Pattern kind of a Java target as Miner target bits.
int target_kind(jint target) {
  int hi = target & ~0xff;
  return hi == J_PERMUT ? VDL_PERMUT : hi == J_SEQUENCE ? VDL_SEQUENCE : 0;
}

int map_target(jint target) { return ((target & 0xff) & ~J_IGNORED) | target_kind(target); }

int map_algo(jint algo, int kind) {
  switch (algo) {
    case 1: return VDL_BASIC;
    case 2: return VDL_FILTER;
    case 3: return VDL_REPO;
    default: return kind ? VDL_FILTER : VDL_REPO;
  }
}

int map_mode(jint mode) {
  int m = 0;
  if (!(mode & J_NOPERFECT)) m |= VDL_PERFECT;
  if (!(mode & J_NOREORDER)) m |= VDL_REORDER;
  if (mode & J_BASETREE) m |= VDL_BASETREE;
  if (mode & J_SORTED) m |= VDL_SORTED;
  return m;
}

// New capacity of the per-pattern arrays: +1024 while small, then half again.
long long grow_cap(long long cap) { return cap <= 1024 ? cap + 1024 : cap + cap / 2; }

}  // namespace

TrainSet *tns_fromJObj(JNIEnv *env, jobjectArray trains) {
  ItemBase *base = ib_create(IB_INTNAMES, 0, st_inthash, st_intcmp, nullptr, nullptr);
  TrainSet *tns = nullptr;
  bool ok = base != nullptr;
  jsize n = ok ? env->GetArrayLength(trains) : 0;
  for (jsize i = 0; ok && i < n; ++i) {
    int key[2] = {static_cast<int>(i), 0};  // an int name fills the first 4 of 8 key bytes
    ok = ib_add(base, key) == i;
  }
  if (ok) ok = (tns = tns_create(base)) != nullptr;
  for (jsize i = 0; ok && i < n; ++i) {
    auto arr = static_cast<jdoubleArray>(env->GetObjectArrayElement(trains, i));
    jsize len = arr ? env->GetArrayLength(arr) : 0;
    jdouble *t = len > 0 ? env->GetDoubleArrayElements(arr, nullptr) : nullptr;
    Train *trn = (len == 0 || t) ? trn_create(static_cast<int>(i), t, len) : nullptr;
    if (t) env->ReleaseDoubleArrayElements(arr, t, JNI_ABORT);
    if (arr) env->DeleteLocalRef(arr);
    ok = trn && tns_add(tns, trn) == 0;
    if (!ok) trn_delete(trn);
  }
  if (ok) return tns;
  if (tns) tns_delete(tns, 1);
  else if (base) ib_delete(base);
  jni_throw_new(env, OOME, NOMEM);
  return nullptr;
}

void isr_toJObj(ItemSetReporter *isr, void *data) {
  auto *col = static_cast<Collector *>(data);
  // A failure stops the run at once (through cberr): what follows could not be kept anyway.
  auto fail = [col, isr] { col->err = isr->cberr = -1; };
  if (col->err) return fail();
  if (col->cnt >= col->cap) {
    long long cap = grow_cap(col->cap);
    if (cap > INT_MAX) return fail();
    auto size = static_cast<size_t>(cap) * sizeof(int);
    auto *lens = static_cast<int *>(mem_realloc(col->lens, size));
    if (!lens) return fail();
    col->lens = lens;
    auto *supps = static_cast<int *>(mem_realloc(col->supps, size));
    if (!supps) return fail();
    col->supps = supps;
    col->cap = static_cast<int>(cap);
  }
  auto n = static_cast<size_t>(isr->count);
  if (col->icnt + n > col->icap) {
    size_t cap = col->icap + (col->icap / 2 > 4096 ? col->icap / 2 : 4096);
    if (cap < col->icnt + n) cap = col->icnt + n;
    auto *items = static_cast<int *>(mem_realloc(col->items, cap * sizeof(int)));
    if (!items) return fail();
    col->items = items;
    col->icap = cap;
  }
  int *dst = col->items + col->icnt;
  for (size_t k = 0; k < n; ++k)  // the name is the train's index in the Java array
    std::memcpy(dst + k, ib_name(isr->base, isr->items[k]), sizeof(int));
  col->icnt += n;
  col->lens[col->cnt] = static_cast<int>(n);
  col->supps[col->cnt] = isr->supports[isr->count];
  col->cnt += 1;
}

namespace {

// Buffers above this size are released on a thread of their own: returning gigabytes to the
// system takes the kernel most of a second (every page is unmapped), and a caller waiting for
// its abort or its result must not wait for that.
constexpr size_t RELEASE_LATER = size_t{64} << 20;

struct Release {
  void *blocks[3];
};

void *release_blocks(void *arg) {
  auto *r = static_cast<Release *>(arg);
  for (void *b : r->blocks) mem_free(b);
  mem_free(r);
  return nullptr;
}

// Frees the three blocks now, or on a detached thread when they are large (and a thread can
// be had; otherwise now).
void free_blocks(void *a, void *b, void *c, size_t bytes) {
  if (bytes >= RELEASE_LATER) {
    auto *r = static_cast<Release *>(mem_malloc(sizeof(Release)));
    pthread_attr_t attr;
    if (r && pthread_attr_init(&attr) == 0) {
      *r = Release{{a, b, c}};
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      pthread_t t;
      int rc = pthread_create(&t, &attr, release_blocks, r);
      pthread_attr_destroy(&attr);
      if (rc == 0) return;
    }
    mem_free(r);
  }
  mem_free(a);
  mem_free(b);
  mem_free(c);
}

}  // namespace

void col_free(Collector *col) {
  size_t bytes = static_cast<size_t>(col->cap) * 2 * sizeof(int) + col->icap * sizeof(int);
  free_blocks(col->lens, col->supps, col->items, bytes);
  col->lens = col->supps = col->items = nullptr;
  col->cap = col->cnt = 0;
  col->icap = col->icnt = 0;
}

jobject col_toJObj(JNIEnv *env, Collector *col) {
  jclass ia = env->FindClass("[I");
  jobjectArray sets = ia ? env->NewObjectArray(col->cnt, ia, nullptr) : nullptr;
  if (ia) env->DeleteLocalRef(ia);
  bool ok = sets != nullptr;
  const int *items = col->items;
  for (int i = 0; ok && i < col->cnt; items += col->lens[i++]) {
    // Millions of patterns take seconds to convert: an abort must not wait for that.
    if ((i & 4095) == 4095 && sig_aborted()) {
      ok = false;
      break;
    }
    jintArray set = env->NewIntArray(col->lens[i]);
    if (!(ok = set != nullptr)) break;
    env->SetIntArrayRegion(set, 0, col->lens[i], items);
    env->SetObjectArrayElement(sets, i, set);
    env->DeleteLocalRef(set);  // keeps the local references bounded for any number of patterns
  }
  jintArray supps = ok ? env->NewIntArray(col->cnt) : nullptr;
  if (supps) env->SetIntArrayRegion(supps, 0, col->cnt, col->supps);
  jclass oc = supps ? env->FindClass("java/lang/Object") : nullptr;
  jobjectArray res = oc ? env->NewObjectArray(2, oc, nullptr) : nullptr;
  if (res) {
    env->SetObjectArrayElement(res, 0, sets);
    env->SetObjectArrayElement(res, 1, supps);
  }
  if (oc) env->DeleteLocalRef(oc);
  if (supps) env->DeleteLocalRef(supps);
  if (sets) env->DeleteLocalRef(sets);
  if (!res) jni_throw_new(env, OOME, NOMEM);  // replaced by "user abort" after an abort
  return res;
}

jobject psp_toJObj(JNIEnv *env, PatternSpectrum *psp, int c, double scale) {
  uint64_t cells = psp_sigcnt(psp);
  if (cells > static_cast<uint64_t>(INT_MAX)) return jni_throw_new(env, OOME, NOMEM), nullptr;
  auto n = static_cast<jsize>(cells);
  // Calls fn(size, support, value) for the nonzero cells in order; stops after n of them.
  auto visit = [&](auto fn) {
    jsize k = 0;
    for (int z = psp_min(psp); z <= psp_max(psp) && k < n; ++z) {
      int hi = psp_rowmax(psp, z);
      for (long long s = psp_rowmin(psp, z); s <= hi && k < n; ++s) {
        if ((s & 4095) == 0 && sig_aborted()) return false;
        uint64_t f = psp_getfrq(psp, z, static_cast<int>(s));
        if (f && !fn(k++, z, static_cast<int>(s), static_cast<double>(f) * scale)) return false;
      }
    }
    return true;
  };
  jclass oc = env->FindClass("java/lang/Object");
  if (!oc) return jni_throw_new(env, OOME, NOMEM), nullptr;
  jobjectArray res = nullptr;
  if ((c & ~0x10) == '-') {  // '-' or '=': an array of qel.PatSpecElem
    jclass pc = env->FindClass(PSE);
    jmethodID init = pc ? env->GetMethodID(pc, "<init>", "(IID)V") : nullptr;
    if (!init) {
      if (pc) env->DeleteLocalRef(pc);
      env->DeleteLocalRef(oc);
      return jni_throw_new(env, CNFE, PSE), nullptr;
    }
    res = env->NewObjectArray(n, oc, nullptr);
    if (res && !visit([&](jsize k, int z, int s, double v) {
          jobject e = env->NewObject(pc, init, z, s, v);
          if (!e || env->ExceptionCheck()) return false;
          env->SetObjectArrayElement(res, k, e);
          env->DeleteLocalRef(e);
          return true;
        })) {
      env->DeleteLocalRef(res);
      res = nullptr;
    }
    env->DeleteLocalRef(pc);
  } else {  // three parallel arrays: sizes, supports, values
    jintArray sizes = env->NewIntArray(n);
    jintArray supps = sizes ? env->NewIntArray(n) : nullptr;
    jdoubleArray vals = supps ? env->NewDoubleArray(n) : nullptr;
    jint *zs = vals ? env->GetIntArrayElements(sizes, nullptr) : nullptr;
    jint *ss = zs ? env->GetIntArrayElements(supps, nullptr) : nullptr;
    jdouble *vs = ss ? env->GetDoubleArrayElements(vals, nullptr) : nullptr;
    bool full = vs && visit([&](jsize k, int z, int s, double v) {
      zs[k] = z, ss[k] = s, vs[k] = v;
      return true;
    });
    if (vs) env->ReleaseDoubleArrayElements(vals, vs, 0);
    if (ss) env->ReleaseIntArrayElements(supps, ss, 0);
    if (zs) env->ReleaseIntArrayElements(sizes, zs, 0);
    if (full) res = env->NewObjectArray(3, oc, nullptr);
    if (res) {
      env->SetObjectArrayElement(res, 0, sizes);
      env->SetObjectArrayElement(res, 1, supps);
      env->SetObjectArrayElement(res, 2, vals);
    }
    if (vals) env->DeleteLocalRef(vals);
    if (supps) env->DeleteLocalRef(supps);
    if (sizes) env->DeleteLocalRef(sizes);
  }
  env->DeleteLocalRef(oc);
  if (!res) jni_throw_new(env, OOME, NOMEM);  // replaced by "user abort" after an abort
  return res;
}

namespace {

// The last count printed to standard error, over all calls of the process.
std::atomic<long> printed{0};

}  // namespace

void repfn(long done, void *data) {
  auto *pd = static_cast<ProgressData *>(data);
  long shown = pd->shown.load(std::memory_order_relaxed);
  if (pd->progress && shown != pd->written.load(std::memory_order_relaxed)) {
    pthread_mutex_lock(&pd->lock);
    shown = pd->shown.load(std::memory_order_relaxed);
    if (shown > pd->written.load(std::memory_order_relaxed)) {  // workers report out of order: only ever move forward
      if (JNIEnv *env = jni_thread_env(pd->vm)) {
        jint v = shown > INT_MAX ? INT_MAX : static_cast<jint>(shown);
        env->SetIntArrayRegion(pd->progress, 0, 1, &v);
        pd->written.store(shown, std::memory_order_relaxed);
      }
    }
    pthread_mutex_unlock(&pd->lock);
  }
  if (done % 20 != 0) return;
  for (long s = pd->shown.load(); done > s && !pd->shown.compare_exchange_weak(s, done);) {}
  // The counter goes to standard error only for a caller that asked for progress (gave an
  // array); others, the typed API among them, get no output they did not ask for.
  if (pd->progress && printed.exchange(done) != done)
    std::fprintf(stderr, "%10ld\b\b\b\b\b\b\b\b\b\b", done);
}

extern "C" {

JNIEXPORT jobject JNICALL Java_vandrel_JNIVand_vandrel(JNIEnv *env, jclass, jobjectArray trains,
                                                       jdouble width, jint target, jint supp,
                                                       jint zmin, jint zmax, jstring report,
                                                       jint algo, jint mode, jintArray border) {
  if (!check_common(env, trains, target, width, zmin, zmax)) return nullptr;
  if (algo < 0 || algo > 3) return jni_throw_new(env, IAE, "invalid algorithm variant"), nullptr;
  if (!check_trains(env, trains)) return nullptr;
  int c = first_char(env, report);
  if (c < 0) return nullptr;

  SigCall scope;
  TrainSet *tns = tns_fromJObj(env, trains);
  if (!tns) return nullptr;
  // |supp| in double: -2147483648 has no int magnitude; vdl_create clamps to 2147483647.
  VdlJob job{map_target(target), width, std::fabs(static_cast<double>(supp)), zmin,
             zmax > 0 ? zmax : VDL_NOLIMIT, map_algo(algo, target_kind(target)), map_mode(mode),
             nullptr, 0};
  jint *bdr = nullptr;
  if (border && env->GetArrayLength(border) > 0) {
    if (!(bdr = env->GetIntArrayElements(border, nullptr))) {
      tns_delete(tns, 1);
      return jni_throw_new(env, OOME, NOMEM), nullptr;
    }
    job.border = bdr;
    job.nborder = env->GetArrayLength(border);
  }
  Collector col{};
  col.env = env;
  bool spec = is_spectrum(c);
  Miner *miner = vdl_prepare(&job, tns, spec ? VDL_SPECTRUM : 0, isr_toJObj, &col);
  if (bdr) env->ReleaseIntArrayElements(border, bdr, JNI_ABORT);
  int r = miner ? vdl_run(miner) : -1;
  if (r == 0 && col.err) r = -1;
  if (r == 0)  // on failure a conversion has thrown its own exception and returned null
    col.result = spec ? psp_toJObj(env, vdl_spectrum(miner), c, 1.0) : col_toJObj(env, &col);
  col_free(&col);
  vdl_delete(miner, 1);
  return end_call(env, scope, r == 0, col.result);
}

JNIEXPORT jobject JNICALL Java_vandrel_JNIVand_genpsp(
    JNIEnv *env, jclass, jobjectArray trains, jdouble width, jdouble beg, jdouble end, jdouble sigma,
    jdouble delta, jint target, jint supp, jint zmin, jint zmax, jstring report, jint algo,
    jint mode, jint cnt, jint method, jint dens, jint seed, jint threads, jintArray progress) {
  if (!check_common(env, trains, target, width, zmin, zmax)) return nullptr;
  if (algo < 0 || algo > 3) return jni_throw_new(env, IAE, "invalid algorithm variant"), nullptr;
  if (method < 0 || method >= SUR_CNT) return jni_throw_new(env, IAE, "invalid surrogate method"), nullptr;
  if (dens < 0 || dens > 2) return jni_throw_new(env, IAE, "invalid density function"), nullptr;
  if (!(sigma >= 0)) return jni_throw_new(env, IAE, "sigma must not be negative"), nullptr;
  // NaN and +inf fail: an infinite block length makes no blocks, NaN none that end.
  if (!(delta > 0) || std::isinf(delta)) return jni_throw_new(env, IAE, "delta must be positive"), nullptr;
  if (!check_trains(env, trains)) return nullptr;
  int c = first_char(env, report);
  if (c < 0) return nullptr;

  SigCall scope;
  TrainSet *tns = tns_fromJObj(env, trains);
  if (!tns) return nullptr;
  if (cnt <= 0 || method == SUR_IDENT) cnt = 1;  // the data themselves are mined once
  ProgressData pd;
  pd.vm = nullptr;
  pd.shown = 0;
  pd.progress = nullptr;
  pd.written = 0;
  pthread_mutex_init(&pd.lock, nullptr);
  bool ok = env->GetJavaVM(&pd.vm) == 0;
  if (ok && progress && env->GetArrayLength(progress) > 0) {
    jint zero = 0;  // the array shows this call's counts only
    env->SetIntArrayRegion(progress, 0, 1, &zero);
    ok = (pd.progress = static_cast<jintArray>(env->NewGlobalRef(progress))) != nullptr;
  }
  jobject result = nullptr;
  PatternSpectrum *psp = nullptr;
  if (ok) {
    int kind = target_kind(target);
    psp = vdl_genpsp(tns, map_target(target), zmin, zmax > 0 ? zmax : VDL_NOLIMIT,
                     map_algo(algo, kind), map_mode(mode), width,
                     std::fabs(static_cast<double>(supp)), beg, end, sigma, delta, cnt, method,
                     dens, seed, threads, repfn, &pd);
  }
  if (pd.progress) env->DeleteGlobalRef(pd.progress);
  pthread_mutex_destroy(&pd.lock);
  // On failure the conversion has thrown its own exception and returned null.
  bool generated = psp != nullptr;
  if (psp) result = psp_toJObj(env, psp, c, 1.0 / cnt);
  psp_delete(psp);
  tns_delete(tns, 1);
  return end_call(env, scope, generated, result);
}

JNIEXPORT void JNICALL Java_vandrel_JNIVand_abort(JNIEnv *, jclass, jint state) {
  sig_abort(state);
}

// Estimated spectrum: the trains are sorted here, since no miner prepares them; the counts
// come back multiplied by equiv and are scaled by 1 / equiv in the conversion.
JNIEXPORT jobject JNICALL Java_vandrel_JNIVand_estpsp(JNIEnv *env, jclass, jobjectArray trains,
                                                      jdouble width, jdouble alpha, jint target,
                                                      jint supp, jint zmin, jint zmax,
                                                      jstring report, jint equiv, jint smpls,
                                                      jint seed) {
  if (!check_common(env, trains, target, width, zmin, zmax)) return nullptr;
  if (smpls <= 0) return jni_throw_new(env, IAE, "smpls must be > 0"), nullptr;
  if (!check_trains(env, trains)) return nullptr;
  int c = first_char(env, report);
  if (c < 0) return nullptr;

  SigCall scope;
  TrainSet *tns = tns_fromJObj(env, trains);
  if (!tns) return nullptr;
  tns_sort(tns, 1);
  uint64_t eq = equiv > 0 ? static_cast<uint64_t>(equiv) : 1;
  PatternSpectrum *psp =
      vdl_estpsp(tns, map_target(target), zmin, zmax > 0 ? zmax : VDL_NOLIMIT, eq,
                 static_cast<uint64_t>(smpls), width, std::fabs(static_cast<double>(supp)), alpha,
                 seed);
  // On failure the conversion has thrown its own exception and returned null.
  bool estimated = psp != nullptr;
  jobject res = psp ? psp_toJObj(env, psp, c, 1.0 / static_cast<double>(eq)) : nullptr;
  psp_delete(psp);
  tns_delete(tns, 1);
  return end_call(env, scope, estimated, res);
}

}  // extern "C"
