// The natives of the typed Java API (the package-private class vandrel.Engine): they decode the
// flat settings arrays into the engine's records and reach the engine only through its public
// interface, so that the Java door shares the engine's defaults, checks, messages and seeds.
#include <jni.h>
#include <pthread.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/api.h"
#include "engine/significance.h"

// Declared for the raw natives in jni/JNIVand.h, which this door does not include.
void jni_throw_new(JNIEnv *env, const char *cls, const char *msg) {
  if (env->ExceptionCheck()) env->ExceptionClear();
  jclass c = env->FindClass(cls);
  if (!c) return;  // FindClass has thrown
  env->ThrowNew(c, msg);
  env->DeleteLocalRef(c);
}

namespace {

using namespace vandrel;

// Layout of the settings arrays, as vandrel.Engine declares it.
enum {
  L_TARGET, L_KIND, L_MIN_SUPPORT, L_MIN_SIZE, L_MAX_SIZE, L_SEARCH, L_MAX_PATTERNS, L_COUNT,
  L_METHOD, L_DENSITY, L_SEED, L_THREADS, L_SAMPLES, L_EQUIV, L_LENGTH
};
enum { D_WIDTH, D_JITTER, D_BLOCK, D_T_START, D_T_STOP, D_ALPHA, D_LENGTH };
enum { MINING, SURROGATES, ESTIMATE };

constexpr const char *NPE = "java/lang/NullPointerException";
constexpr const char *IAE = "java/lang/IllegalArgumentException";
constexpr const char *OOME = "java/lang/OutOfMemoryError";
constexpr const char *IE = "java/lang/InterruptedException";
constexpr const char *ISE = "java/lang/IllegalStateException";
constexpr const char *NOMEM = "not enough memory";

// Throws the exception of a failed engine call.
void throw_status(JNIEnv *env, Status s, const Error &err) {
  switch (s) {
    case Status::bad_argument: return jni_throw_new(env, IAE, err.message);
    case Status::no_memory: return jni_throw_new(env, OOME, NOMEM);
    case Status::aborted: return jni_throw_new(env, IE, status_text(s));
    default: return jni_throw_new(env, ISE, status_text(s));
  }
}

// Blocks of the door's own buffers; a large one is released by a thread of its own after the
// call has returned (unmapping gigabytes takes the kernel most of a second, which a caller
// waiting for an abort must not wait for).
constexpr size_t RELEASE_LATER = size_t{64} << 20;

void *free_block(void *p) {
  std::free(p);
  return nullptr;
}

void release(void *p, size_t bytes) {
  if (bytes >= RELEASE_LATER) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
      pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
      pthread_t t;
      int rc = pthread_create(&t, &attr, free_block, p);
      pthread_attr_destroy(&attr);
      if (rc == 0) return;
    }
  }
  std::free(p);
}

// Grows *p to hold at least need elements of size bytes each (half again, at least 4096).
// Returns false when memory is exhausted (*p stays valid).
bool grow(void **p, size_t *cap, size_t need, size_t size) {
  if (need <= *cap) return true;
  size_t n = *cap + (*cap / 2 > 4096 ? *cap / 2 : 4096);
  if (n < need) n = need;
  if (n > SIZE_MAX / size) return false;
  void *q = std::realloc(*p, n * size);
  if (!q) return false;
  *p = q;
  *cap = n;
  return true;
}

// ---------------------------------------------------------------- settings

// The settings of one call, read from the Java arrays.
struct Settings {
  jlong l[L_LENGTH];
  jdouble d[D_LENGTH];
  int *border = nullptr;
  int nborder = 0;

  Settings() = default;
  Settings(const Settings &) = delete;
  Settings &operator=(const Settings &) = delete;
  ~Settings() { std::free(border); }

  int as_int(int i) const {
    return l[i] < INT_MIN ? INT_MIN : l[i] > INT_MAX ? INT_MAX : static_cast<int>(l[i]);
  }

  MineParams mine() const {
    MineParams p;
    p.width = d[D_WIDTH];
    p.target = static_cast<Target>(as_int(L_TARGET));
    p.kind = static_cast<Kind>(as_int(L_KIND));
    p.min_support = as_int(L_MIN_SUPPORT);
    p.min_size = as_int(L_MIN_SIZE);
    p.max_size = as_int(L_MAX_SIZE);
    p.search = static_cast<Search>(as_int(L_SEARCH));
    p.border = border;
    p.nborder = nborder;
    p.max_patterns = l[L_MAX_PATTERNS];
    return p;
  }

  SurrogateParams surrogates() const {
    SurrogateParams p;
    p.mine = mine();
    p.count = l[L_COUNT];
    p.method = static_cast<Method>(as_int(L_METHOD));
    p.density = static_cast<Density>(as_int(L_DENSITY));
    p.jitter = d[D_JITTER];
    p.block = d[D_BLOCK];
    p.t_start = d[D_T_START];
    p.t_stop = d[D_T_STOP];
    p.seed = static_cast<uint64_t>(l[L_SEED]);
    p.threads = as_int(L_THREADS);
    return p;
  }

  EstimateParams estimate() const {
    EstimateParams p;
    p.mine = mine();
    p.alpha = d[D_ALPHA];
    p.samples = l[L_SAMPLES];
    p.equiv = l[L_EQUIV] < 1 ? 0 : static_cast<uint64_t>(l[L_EQUIV]);
    p.seed = static_cast<uint64_t>(l[L_SEED]);
    return p;
  }
};

// Reads the settings arrays into *s; false after throwing.
bool read_settings(JNIEnv *env, jlongArray ints, jdoubleArray reals, jintArray border,
                   Settings *s) {
  if (!ints || !reals) return jni_throw_new(env, NPE, "settings"), false;
  if (env->GetArrayLength(ints) != L_LENGTH || env->GetArrayLength(reals) != D_LENGTH)
    return jni_throw_new(env, IAE, "settings of the wrong layout"), false;
  env->GetLongArrayRegion(ints, 0, L_LENGTH, s->l);
  env->GetDoubleArrayRegion(reals, 0, D_LENGTH, s->d);
  if (border && env->GetArrayLength(border) > 0) {
    jsize n = env->GetArrayLength(border);
    s->border = static_cast<int *>(std::malloc(static_cast<size_t>(n) * sizeof(int)));
    if (!s->border) return jni_throw_new(env, OOME, NOMEM), false;
    env->GetIntArrayRegion(border, 0, n, reinterpret_cast<jint *>(s->border));
    s->nborder = n;
  }
  return true;
}

// ---------------------------------------------------------------- trains

// Owns engine trains for the length of a call.
struct TrainsRef {
  Trains *t = nullptr;
  TrainsRef() = default;
  TrainsRef(const TrainsRef &) = delete;
  TrainsRef &operator=(const TrainsRef &) = delete;
  ~TrainsRef() { trains_delete(t); }
};

// Builds the engine's trains from the Java array (train i = element i); false after throwing.
bool read_trains(JNIEnv *env, jobjectArray trains, TrainsRef *out) {
  if (!trains) return jni_throw_new(env, NPE, "trains"), false;
  jsize n = env->GetArrayLength(trains);
  auto *lens = static_cast<int *>(std::calloc(n > 0 ? n : 1, sizeof(int)));
  auto *times = static_cast<const double **>(std::calloc(n > 0 ? n : 1, sizeof(double *)));
  double *all = nullptr;
  bool ok = lens && times;
  if (!ok) jni_throw_new(env, OOME, NOMEM);
  size_t total = 0;
  for (jsize i = 0; ok && i < n; ++i) {  // lengths first: one block holds every time
    jobject arr = env->GetObjectArrayElement(trains, i);
    if (!arr) {
      char msg[32];
      std::snprintf(msg, sizeof msg, "trains[%d]", static_cast<int>(i));
      jni_throw_new(env, NPE, msg);
      ok = false;
      break;
    }
    lens[i] = env->GetArrayLength(static_cast<jarray>(arr));
    total += static_cast<size_t>(lens[i]);
    env->DeleteLocalRef(arr);
  }
  if (ok && !(all = static_cast<double *>(std::malloc((total ? total : 1) * sizeof(double))))) {
    jni_throw_new(env, OOME, NOMEM);
    ok = false;
  }
  size_t at = 0;
  for (jsize i = 0; ok && i < n; ++i) {
    auto arr = static_cast<jdoubleArray>(env->GetObjectArrayElement(trains, i));
    env->GetDoubleArrayRegion(arr, 0, lens[i], all + at);
    env->DeleteLocalRef(arr);
    times[i] = all + at;
    at += static_cast<size_t>(lens[i]);
  }
  if (ok) {
    Error err;
    Status s = trains_create(n, times, lens, Door::java, &out->t, &err);
    if (s != Status::ok) {
      throw_status(env, s, err);
      ok = false;
    }
  }
  std::free(all);
  std::free(times);
  std::free(lens);
  return ok;
}

// ---------------------------------------------------------------- results

// Cells of a spectrum walk, gathered in native buffers.
struct Cells {
  int *sizes = nullptr, *supports = nullptr;
  double *values = nullptr;
  size_t n = 0, cap[3] = {0, 0, 0};
  double scale = 1;
  bool failed = false;
  Cells() = default;
  Cells(const Cells &) = delete;
  Cells &operator=(const Cells &) = delete;
  ~Cells() {
    std::free(sizes);
    std::free(supports);
    std::free(values);
  }
  void add(int z, int s, double v) {
    if (failed) return;
    if (!grow(reinterpret_cast<void **>(&sizes), &cap[0], n + 1, sizeof(int)) ||
        !grow(reinterpret_cast<void **>(&supports), &cap[1], n + 1, sizeof(int)) ||
        !grow(reinterpret_cast<void **>(&values), &cap[2], n + 1, sizeof(double)) ||
        n >= static_cast<size_t>(INT_MAX)) {
      failed = true;
      return;
    }
    sizes[n] = z, supports[n] = s, values[n] = v;
    ++n;
  }
};

// A saturated count (at least 2^64 - 1) becomes 2^64 as a double, scaled like the others.
void scaled_cell(int z, int s, uint64_t count, void *data) {
  auto *c = static_cast<Cells *>(data);
  c->add(z, s, static_cast<double>(count) * c->scale);
}

jintArray int_array(JNIEnv *env, const int *v, size_t n) {
  jintArray a = env->NewIntArray(static_cast<jsize>(n));
  if (a && n) env->SetIntArrayRegion(a, 0, static_cast<jsize>(n), reinterpret_cast<const jint *>(v));
  return a;
}

jdoubleArray double_array(JNIEnv *env, const double *v, size_t n) {
  jdoubleArray a = env->NewDoubleArray(static_cast<jsize>(n));
  if (a && n) env->SetDoubleArrayRegion(a, 0, static_cast<jsize>(n), v);
  return a;
}

jlongArray long_array(JNIEnv *env, const jlong *v, size_t n) {
  jlongArray a = env->NewLongArray(static_cast<jsize>(n));
  if (a && n) env->SetLongArrayRegion(a, 0, static_cast<jsize>(n), v);
  return a;
}

// An Object[] of n elements taken from items (local references, deleted here), of which the
// first required must exist; null after throwing.
jobjectArray object_array(JNIEnv *env, jobject *items, int n, int required) {
  bool ok = !env->ExceptionCheck();
  for (int i = 0; i < required; ++i) ok = ok && items[i] != nullptr;
  jobjectArray res = nullptr;
  if (ok) {
    jclass oc = env->FindClass("java/lang/Object");
    res = oc ? env->NewObjectArray(n, oc, nullptr) : nullptr;
    if (oc) env->DeleteLocalRef(oc);
    for (int i = 0; res && i < n; ++i) env->SetObjectArrayElement(res, i, items[i]);
  }
  for (int i = 0; i < n; ++i)
    if (items[i]) env->DeleteLocalRef(items[i]);
  if (!res) jni_throw_new(env, OOME, NOMEM);
  return res;
}

// The three arrays of a walk's cells: sizes, supports, values (null after throwing).
bool cell_arrays(JNIEnv *env, const Cells &c, jobject *out) {
  out[0] = int_array(env, c.sizes, c.n);
  out[1] = out[0] ? int_array(env, c.supports, c.n) : nullptr;
  out[2] = out[1] ? double_array(env, c.values, c.n) : nullptr;
  return out[2] != nullptr;
}

// ---------------------------------------------------------------- patterns

// The patterns of a mining run, gathered in native buffers: the items of all patterns one
// after another, and a length and a support per pattern.
struct Collected {
  int *items = nullptr, *lens = nullptr, *supps = nullptr;
  size_t nitems = 0, icap = 0, n = 0, lcap = 0, scap = 0;
  bool nomem = false;
  Collected() = default;
  Collected(const Collected &) = delete;
  Collected &operator=(const Collected &) = delete;
  ~Collected() {
    release(items, icap * sizeof(int));
    release(lens, lcap * sizeof(int));
    release(supps, scap * sizeof(int));
  }
};

int collect(const int *items, int size, int support, void *data) {
  auto *c = static_cast<Collected *>(data);
  auto k = static_cast<size_t>(size);
  if (c->n >= static_cast<size_t>(INT_MAX) ||
      !grow(reinterpret_cast<void **>(&c->items), &c->icap, c->nitems + k, sizeof(int)) ||
      !grow(reinterpret_cast<void **>(&c->lens), &c->lcap, c->n + 1, sizeof(int)) ||
      !grow(reinterpret_cast<void **>(&c->supps), &c->scap, c->n + 1, sizeof(int))) {
    c->nomem = true;
    return 1;  // stops the search: what follows could not be kept
  }
  std::memcpy(c->items + c->nitems, items, k * sizeof(int));
  c->nitems += k;
  c->lens[c->n] = size;
  c->supps[c->n] = support;
  ++c->n;
  return 0;
}

// The int[][] of the collected patterns; null after throwing (also when an abort is raised
// while it is built: millions of patterns take seconds, and an abort must not wait for that).
jobjectArray pattern_arrays(JNIEnv *env, const Collected &c, const Interrupt &intr) {
  jclass ia = env->FindClass("[I");
  jobjectArray sets = ia ? env->NewObjectArray(static_cast<jsize>(c.n), ia, nullptr) : nullptr;
  if (ia) env->DeleteLocalRef(ia);
  const int *items = c.items;
  for (size_t i = 0; sets && i < c.n; items += c.lens[i++]) {
    if ((i & 4095) == 4095 && intr.raised()) {
      env->DeleteLocalRef(sets);
      return jni_throw_new(env, IE, status_text(Status::aborted)), nullptr;
    }
    jintArray set = int_array(env, items, static_cast<size_t>(c.lens[i]));
    if (!set) {
      env->DeleteLocalRef(sets);
      sets = nullptr;
      break;
    }
    env->SetObjectArrayElement(sets, static_cast<jsize>(i), set);
    env->DeleteLocalRef(set);  // keeps the local references bounded for any number of patterns
  }
  if (!sets) jni_throw_new(env, OOME, NOMEM);
  return sets;
}

// ---------------------------------------------------------------- progress

// Detaches an engine thread that was attached for progress, when the thread ends.
pthread_key_t attach_key;
pthread_once_t attach_once = PTHREAD_ONCE_INIT;
void detach_thread(void *vm) { static_cast<JavaVM *>(vm)->DetachCurrentThread(); }
void make_attach_key() { pthread_key_create(&attach_key, detach_thread); }

}  // namespace

// Declared in jni/JNIVand.h for the raw natives' progress, which attach threads the same way.
JNIEnv *jni_thread_env(JavaVM *vm) {
  JNIEnv *env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_8) == JNI_OK) return env;
  pthread_once(&attach_once, make_attach_key);
  if (vm->AttachCurrentThreadAsDaemon(reinterpret_cast<void **>(&env), nullptr) != JNI_OK)
    return nullptr;
  pthread_setspecific(attach_key, vm);
  return env;
}

namespace {

// The Java listener of a surrogate run. The engine calls progress from one thread at a time,
// and joins its threads before it returns, so failure is read safely afterwards.
struct Listener {
  JavaVM *vm = nullptr;
  jobject listener = nullptr;  // global reference
  jmethodID call = nullptr;
  jobject failure = nullptr;   // global reference to the listener's first exception
};

int as_jint(int64_t v) { return v > INT_MAX ? INT_MAX : static_cast<int>(v); }

void progress(int64_t done, int64_t total, void *data) {
  auto *l = static_cast<Listener *>(data);
  if (l->failure) return;  // a listener that threw is not called again
  JNIEnv *env = jni_thread_env(l->vm);
  if (!env) return;
  env->CallVoidMethod(l->listener, l->call, as_jint(done), as_jint(total));
  if (env->ExceptionCheck()) {
    jthrowable e = env->ExceptionOccurred();
    env->ExceptionClear();
    l->failure = env->NewGlobalRef(e);
    env->DeleteLocalRef(e);
  }
}

// Flat export of a chance result, for later calls that rebuild it; null after throwing.
jlongArray exported(JNIEnv *env, const Chance *c) {
  size_t len = 0;
  chance_export(c, nullptr, 0, &len);
  auto *words = static_cast<uint64_t *>(std::malloc((len ? len : 1) * sizeof(uint64_t)));
  if (!words || chance_export(c, words, len, &len) != Status::ok || len > INT_MAX) {
    std::free(words);
    return jni_throw_new(env, OOME, NOMEM), nullptr;
  }
  jlongArray a = long_array(env, reinterpret_cast<const jlong *>(words), len);
  std::free(words);
  if (!a) jni_throw_new(env, OOME, NOMEM);
  return a;
}

// Chance cells with their mean count per surrogate.
struct MeanCells {
  Cells cells;
  const Chance *chance;
};

void mean_cell(int z, int s, uint64_t, void *data) {
  auto *m = static_cast<MeanCells *>(data);
  m->cells.add(z, s, chance_mean(m->chance, z, s));
}

// Histogram rows: (size, largest support, surrogates).
struct MaxCells {
  int *sizes = nullptr, *maxima = nullptr;
  jlong *counts = nullptr;
  size_t n = 0, cap[3] = {0, 0, 0};
  bool failed = false;
  MaxCells() = default;
  MaxCells(const MaxCells &) = delete;
  MaxCells &operator=(const MaxCells &) = delete;
  ~MaxCells() {
    std::free(sizes);
    std::free(maxima);
    std::free(counts);
  }
};

void max_cell(int z, int m, uint64_t count, void *data) {
  auto *h = static_cast<MaxCells *>(data);
  if (h->failed) return;
  if (!grow(reinterpret_cast<void **>(&h->sizes), &h->cap[0], h->n + 1, sizeof(int)) ||
      !grow(reinterpret_cast<void **>(&h->maxima), &h->cap[1], h->n + 1, sizeof(int)) ||
      !grow(reinterpret_cast<void **>(&h->counts), &h->cap[2], h->n + 1, sizeof(jlong)) ||
      h->n >= static_cast<size_t>(INT_MAX)) {
    h->failed = true;
    return;
  }
  h->sizes[h->n] = z, h->maxima[h->n] = m;
  h->counts[h->n] = count > INT64_MAX ? INT64_MAX : static_cast<jlong>(count);
  ++h->n;
}

// The Java form of a chance result (see vandrel.Engine.surrogates); null after throwing.
jobject chance_result(JNIEnv *env, const Chance *c, bool aborted, jobject failure) {
  MeanCells mc;
  mc.chance = c;
  chance_walk(c, mean_cell, &mc);
  MaxCells h;
  chance_walk_max(c, max_cell, &h);
  if (mc.cells.failed || h.failed) return jni_throw_new(env, OOME, NOMEM), nullptr;
  jobject parts[9] = {};
  bool ok = cell_arrays(env, mc.cells, parts);
  if (ok) ok = (parts[3] = int_array(env, h.sizes, h.n)) != nullptr;
  if (ok) ok = (parts[4] = int_array(env, h.maxima, h.n)) != nullptr;
  if (ok) ok = (parts[5] = long_array(env, h.counts, h.n)) != nullptr;
  jlong meta[3] = {chance_count(c), static_cast<jlong>(chance_seed(c)), aborted ? 1 : 0};
  if (ok) ok = (parts[6] = long_array(env, meta, 3)) != nullptr;
  if (ok) ok = (parts[7] = exported(env, c)) != nullptr;
  if (ok && failure) ok = (parts[8] = env->NewLocalRef(failure)) != nullptr;
  return object_array(env, parts, 9, 8);
}

// Reads a listener into l and sets p's progress to it; false after throwing.
bool attach_listener(JNIEnv *env, jobject listener, Listener *l, SurrogateParams *p) {
  if (!listener) return true;
  jclass lc = env->GetObjectClass(listener);
  l->call = lc ? env->GetMethodID(lc, "progress", "(II)V") : nullptr;
  if (lc) env->DeleteLocalRef(lc);
  if (!l->call) return false;  // GetMethodID has thrown
  if (env->GetJavaVM(&l->vm) != 0 || !(l->listener = env->NewGlobalRef(listener)))
    return jni_throw_new(env, OOME, NOMEM), false;
  p->progress = progress;
  p->progress_data = l;
  return true;
}

void detach_listener(JNIEnv *env, Listener *l) {
  if (l->listener) env->DeleteGlobalRef(l->listener);
  if (l->failure) env->DeleteGlobalRef(l->failure);
  l->listener = l->failure = nullptr;
}

jbooleanArray bool_array(JNIEnv *env, const bool *v, size_t n) {
  jbooleanArray a = env->NewBooleanArray(static_cast<jsize>(n));
  for (size_t i = 0; a && i < n; ++i) {
    jboolean b = v[i] ? JNI_TRUE : JNI_FALSE;
    env->SetBooleanArrayRegion(a, static_cast<jsize>(i), 1, &b);
  }
  return a;
}

// A String[] of n texts; null after throwing.
jobjectArray string_array(JNIEnv *env, const char *const *texts, int n) {
  jclass sc = env->FindClass("java/lang/String");
  jobjectArray res = sc ? env->NewObjectArray(n, sc, nullptr) : nullptr;
  if (sc) env->DeleteLocalRef(sc);
  for (int i = 0; res && i < n; ++i) {
    jstring t = env->NewStringUTF(texts[i]);
    if (!t) return env->DeleteLocalRef(res), nullptr;  // NewStringUTF has thrown
    env->SetObjectArrayElement(res, i, t);
    env->DeleteLocalRef(t);
  }
  return res;
}

// The Java form of a significance result (see vandrel.Engine.significance); null after
// throwing.
jobject significance_result(JNIEnv *env, const Significance *r, jobject failure) {
  int ns = r->nsizes, np = r->npatterns;
  auto *zi = static_cast<int *>(std::calloc(2 * static_cast<size_t>(ns) + 1, sizeof(int)));
  auto *zl = static_cast<jlong *>(std::calloc(static_cast<size_t>(ns) + 1, sizeof(jlong)));
  auto *zd = static_cast<double *>(std::calloc(2 * static_cast<size_t>(ns) + 1, sizeof(double)));
  auto *zb = static_cast<bool *>(std::calloc(static_cast<size_t>(ns) + 1, sizeof(bool)));
  auto *pi = static_cast<int *>(std::calloc(2 * static_cast<size_t>(np) + 1, sizeof(int)));
  auto *pd = static_cast<double *>(std::calloc(2 * static_cast<size_t>(np) + 1, sizeof(double)));
  auto *pv = static_cast<const char **>(std::calloc(static_cast<size_t>(np) + 1, sizeof(char *)));
  auto *wt = static_cast<const char **>(
      std::calloc(static_cast<size_t>(r->nwarnings) + 1, sizeof(char *)));
  jobject parts[12] = {};
  bool ok = zi && zl && zd && zb && pi && pd && pv && wt;
  if (ok) {
    for (int i = 0; i < ns; ++i) {
      const SigSize &z = r->sizes[i];
      zi[2 * i] = z.size, zi[2 * i + 1] = z.max_support;
      zl[i] = z.exceed;
      zd[2 * i] = z.pvalue, zd[2 * i + 1] = z.level;
      zb[i] = z.rejected;
    }
    for (int i = 0; i < np; ++i) {
      const SigPattern &q = r->patterns[i];
      pi[2 * i] = q.support, pi[2 * i + 1] = q.by;
      pd[2 * i] = q.pvalue, pd[2 * i + 1] = q.level;
      pv[i] = name_of(q.verdict);
    }
    for (int i = 0; i < r->nwarnings; ++i) wt[i] = r->warnings[i].text;
    jlong meta[3] = {static_cast<jlong>(r->seed), r->surrogates, r->needed};
    ok = (parts[0] = long_array(env, meta, 3)) && (parts[1] = int_array(env, zi, 2 * ns)) &&
         (parts[2] = long_array(env, zl, ns)) && (parts[3] = double_array(env, zd, 2 * ns)) &&
         (parts[4] = bool_array(env, zb, ns)) && (parts[6] = int_array(env, pi, 2 * np)) &&
         (parts[7] = double_array(env, pd, 2 * np)) &&
         (parts[8] = string_array(env, pv, np)) &&
         (parts[10] = string_array(env, wt, r->nwarnings));
  }
  // Items and occurrences per pattern.
  jclass ia = ok ? env->FindClass("[I") : nullptr;
  jclass da = ia ? env->FindClass("[D") : nullptr;
  auto *items = da ? env->NewObjectArray(np, ia, nullptr) : nullptr;
  auto *occ = items ? env->NewObjectArray(np, da, nullptr) : nullptr;
  ok = occ != nullptr;
  for (int i = 0; ok && i < np; ++i) {
    const SigPattern &q = r->patterns[i];
    jintArray it = int_array(env, q.items, static_cast<size_t>(q.size));
    jdoubleArray oc = !q.occurrences ? nullptr
        : double_array(env, q.occurrences, static_cast<size_t>(q.size) * q.support);
    ok = it && (!q.occurrences || oc);
    if (it) env->SetObjectArrayElement(items, i, it), env->DeleteLocalRef(it);
    if (oc) env->SetObjectArrayElement(occ, i, oc), env->DeleteLocalRef(oc);
  }
  if (ia) env->DeleteLocalRef(ia);
  if (da) env->DeleteLocalRef(da);
  parts[5] = items;
  parts[9] = occ;
  std::free(zi), std::free(zl), std::free(zd), std::free(zb);
  std::free(pi), std::free(pd), std::free(pv), std::free(wt);
  if (ok) {  // the data's spectrum and the chance result
    Cells c;
    c.scale = spectrum_scale(r->spectrum);
    spectrum_walk(r->spectrum, scaled_cell, &c);
    jobject cells[3] = {};
    ok = !c.failed && cell_arrays(env, c, cells);
    if (ok) ok = (parts[11] = object_array(env, cells, 3, 3)) != nullptr;
    else
      for (jobject x : cells)
        if (x) env->DeleteLocalRef(x);
  }
  jobject chance = ok ? chance_result(env, r->chance, false, failure) : nullptr;
  jobject all[13];
  for (int i = 0; i < 12; ++i) all[i] = parts[i];
  all[12] = chance;
  if (!ok || !chance) {
    for (jobject &x : all)
      if (x) env->DeleteLocalRef(x), x = nullptr;
    return jni_throw_new(env, OOME, NOMEM), nullptr;
  }
  return object_array(env, all, 13, 13);
}

}  // namespace

extern "C" {

JNIEXPORT jstring JNICALL Java_vandrel_Engine_validate(JNIEnv *env, jclass, jint record,
                                                       jlongArray ints, jdoubleArray reals,
                                                       jintArray border) {
  Settings s;
  if (!read_settings(env, ints, reals, border, &s)) return nullptr;
  Error err;
  Status st = record == SURROGATES ? validate(s.surrogates(), Door::java, &err)
              : record == ESTIMATE ? validate(s.estimate(), Door::java, &err)
                                   : validate(s.mine(), Door::java, &err);
  return st == Status::ok ? nullptr : env->NewStringUTF(err.message);
}

JNIEXPORT jstring JNICALL Java_vandrel_Engine_check(JNIEnv *env, jclass, jint param,
                                                    jdouble value) {
  if (param < 0 || param >= param_count) return env->NewStringUTF("no such parameter");
  Error err;
  if (check_value(static_cast<Param>(param), value, Door::java, &err) == Status::ok) return nullptr;
  return env->NewStringUTF(err.message);
}

JNIEXPORT jstring JNICALL Java_vandrel_Engine_defaultMethod(JNIEnv *env, jclass) {
  return env->NewStringUTF(name_of(default_method, Door::java));
}

JNIEXPORT jdouble JNICALL Java_vandrel_Engine_defaultJitterFactor(JNIEnv *, jclass) {
  return default_jitter_factor;
}

JNIEXPORT jobjectArray JNICALL Java_vandrel_Engine_names(JNIEnv *env, jclass, jint what) {
  const char *const *list = what == 0   ? names(Target{}, Door::java)
                            : what == 1 ? names(Kind{}, Door::java)
                            : what == 2 ? names(Search{}, Door::java)
                            : what == 3 ? names(Method{}, Door::java)
                                        : names(Density{}, Door::java);
  int n = 0;
  while (list[n]) ++n;
  return string_array(env, list, n);
}

JNIEXPORT jobjectArray JNICALL Java_vandrel_Engine_mine(JNIEnv *env, jclass, jobjectArray trains,
                                                        jlongArray ints, jdoubleArray reals,
                                                        jintArray border) {
  Settings s;
  if (!read_settings(env, ints, reals, border, &s)) return nullptr;
  TrainsRef t;
  if (!read_trains(env, trains, &t)) return nullptr;
  Collected c;
  Error err;
  Status st = mine(t.t, s.mine(), Door::java, collect, &c, &err);
  if (st == Status::callback_failed && c.nomem) st = Status::no_memory;
  if (st != Status::ok && st != Status::limit_reached) return throw_status(env, st, err), nullptr;
  // The conversion is a call of its own for the abort flag (not around the engine call: a call
  // opened inside another on the same thread would not see a request raised before it began).
  Interrupt intr;
  jobject parts[3] = {};
  parts[0] = pattern_arrays(env, c, intr);
  if (!parts[0]) return nullptr;
  parts[1] = int_array(env, c.supps, c.n);
  jclass bc = parts[1] ? env->FindClass("java/lang/Boolean") : nullptr;
  jfieldID f = bc ? env->GetStaticFieldID(bc, st == Status::limit_reached ? "TRUE" : "FALSE",
                                          "Ljava/lang/Boolean;")
                  : nullptr;
  if (f) parts[2] = env->GetStaticObjectField(bc, f);
  if (bc) env->DeleteLocalRef(bc);
  return object_array(env, parts, 3, 3);
}

JNIEXPORT jobjectArray JNICALL Java_vandrel_Engine_spectrum(JNIEnv *env, jclass,
                                                            jobjectArray trains, jlongArray ints,
                                                            jdoubleArray reals, jintArray border,
                                                            jboolean estimated) {
  Settings s;
  if (!read_settings(env, ints, reals, border, &s)) return nullptr;
  TrainsRef t;
  if (!read_trains(env, trains, &t)) return nullptr;
  Spectrum *sp = nullptr;
  Error err;
  Status st = estimated ? estimate(t.t, s.estimate(), Door::java, &sp, &err)
                        : spectrum(t.t, s.mine(), Door::java, &sp, &err);
  if (st != Status::ok) return spectrum_delete(sp), throw_status(env, st, err), nullptr;
  Cells c;
  c.scale = spectrum_scale(sp);
  spectrum_walk(sp, scaled_cell, &c);
  jlong seed = static_cast<jlong>(spectrum_seed(sp));
  spectrum_delete(sp);
  if (c.failed) return jni_throw_new(env, OOME, NOMEM), nullptr;
  jobject parts[4] = {};
  if (cell_arrays(env, c, parts)) parts[3] = long_array(env, &seed, 1);
  return object_array(env, parts, 4, 4);
}

JNIEXPORT jobjectArray JNICALL Java_vandrel_Engine_surrogates(JNIEnv *env, jclass,
                                                              jobjectArray trains,
                                                              jlongArray ints, jdoubleArray reals,
                                                              jintArray border, jobject listener) {
  Settings s;
  if (!read_settings(env, ints, reals, border, &s)) return nullptr;
  TrainsRef t;
  if (!read_trains(env, trains, &t)) return nullptr;
  SurrogateParams p = s.surrogates();
  Listener l;
  if (!attach_listener(env, listener, &l, &p)) return nullptr;
  Chance *c = nullptr;
  Error err;
  Status st = surrogates(t.t, p, Door::java, &c, &err);
  jobject res = nullptr;
  if (c && (st == Status::ok || st == Status::aborted))
    res = chance_result(env, c, st == Status::aborted, l.failure);
  else
    throw_status(env, st, err);
  chance_delete(c);
  detach_listener(env, &l);
  return static_cast<jobjectArray>(res);
}

JNIEXPORT jobjectArray JNICALL Java_vandrel_Engine_significance(
    JNIEnv *env, jclass, jobjectArray trains, jlongArray ints, jdoubleArray reals,
    jintArray border, jdouble alpha, jint correction, jboolean reduce, jint overlap,
    jboolean occurrences, jlongArray chance, jobject listener) {
  Settings s;
  if (!read_settings(env, ints, reals, border, &s)) return nullptr;
  Chance *given = nullptr;
  if (chance) {
    jsize n = env->GetArrayLength(chance);
    jlong *w = env->GetLongArrayElements(chance, nullptr);
    if (!w) return jni_throw_new(env, OOME, NOMEM), nullptr;
    Error err;
    Status st = chance_import(reinterpret_cast<const uint64_t *>(w), static_cast<size_t>(n),
                              Door::java, &given, &err);
    env->ReleaseLongArrayElements(chance, w, JNI_ABORT);
    if (st != Status::ok) return throw_status(env, st, err), nullptr;
  }
  TrainsRef t;
  if (!read_trains(env, trains, &t)) return chance_delete(given), nullptr;
  SignificanceParams p;
  p.surrogates = s.surrogates();
  p.alpha = alpha;
  p.correction = static_cast<Correction>(correction);
  p.reduce = reduce;
  p.overlap = overlap;
  p.occurrences = occurrences;
  Listener l;
  if (!attach_listener(env, listener, &l, &p.surrogates)) return chance_delete(given), nullptr;
  Significance *r = nullptr;
  Error err;
  Status st = significance(t.t, p, given, Door::java, &r, &err);
  jobject res = nullptr;
  if (st == Status::ok) res = significance_result(env, r, l.failure);
  else throw_status(env, st, err);
  significance_delete(r);
  chance_delete(given);
  detach_listener(env, &l);
  return static_cast<jobjectArray>(res);
}

}  // extern "C"
