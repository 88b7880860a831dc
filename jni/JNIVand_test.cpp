// Tests of the JNI binding that need the native side in reach: the native methods are called
// directly inside an embedded JVM (started with -Xcheck:jni), so that allocation failures can
// be injected with mem_fail and leaks seen through mem_live, and the process's SIGINT action
// can be read while calls overlap.
#include <gtest/gtest.h>
#include <jni.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "data/train.h"
#include "engine/vdlpsp.h"
#include "jni/JNIVand.h"
#include "spectrum/patspec.h"
#include "tests/support/alloc.h"
#include "util/mem.h"
#include "util/sigint.h"

extern "C" {
jobject Java_vandrel_JNIVand_vandrel(JNIEnv *, jclass, jobjectArray, jdouble, jint, jint, jint,
                                     jint, jstring, jint, jint, jintArray);
void Java_vandrel_JNIVand_abort(JNIEnv *, jclass, jint);
jobject Java_vandrel_JNIVand_genpsp(JNIEnv *, jclass, jobjectArray, jdouble, jdouble, jdouble,
                                    jdouble, jdouble, jint, jint, jint, jint, jstring, jint, jint,
                                    jint, jint, jint, jint, jint, jintArray);
jobject Java_vandrel_JNIVand_estpsp(JNIEnv *, jclass, jobjectArray, jdouble, jdouble, jint, jint,
                                    jint, jint, jstring, jint, jint, jint);
jobjectArray Java_vandrel_Engine_mine(JNIEnv *, jclass, jobjectArray, jlongArray, jdoubleArray,
                                      jintArray);
jobjectArray Java_vandrel_Engine_spectrum(JNIEnv *, jclass, jobjectArray, jlongArray,
                                          jdoubleArray, jintArray, jboolean);
jobjectArray Java_vandrel_Engine_surrogates(JNIEnv *, jclass, jobjectArray, jlongArray,
                                            jdoubleArray, jintArray, jobject);
jobjectArray Java_vandrel_Engine_significance(JNIEnv *, jclass, jobjectArray, jlongArray,
                                              jdoubleArray, jintArray, jdouble, jint, jboolean,
                                              jint, jboolean, jlongArray, jobject);
}

namespace {

JavaVM *jvm = nullptr;

using Trains = std::vector<std::vector<double>>;
using Patterns = std::vector<std::pair<std::vector<int>, int>>;
using Cells = std::vector<std::tuple<int, int, double>>;

// JNI environment of the calling thread, attaching it when needed.
JNIEnv *env_of_thread() {
  JNIEnv *env = nullptr;
  if (jvm->GetEnv(reinterpret_cast<void **>(&env), JNI_VERSION_1_8) != JNI_OK)
    jvm->AttachCurrentThread(reinterpret_cast<void **>(&env), nullptr);
  return env;
}

// Every test body runs in its own local frame, so that local references do not pile up.
class LocalFrame {
public:
  explicit LocalFrame(JNIEnv *e, int cap = 64) : env(e) { env->PushLocalFrame(cap); }
  ~LocalFrame() { env->PopLocalFrame(nullptr); }

private:
  JNIEnv *env;
};

jobjectArray to_java(JNIEnv *env, const Trains &trains) {
  jclass da = env->FindClass("[D");
  jobjectArray arr = env->NewObjectArray(static_cast<jsize>(trains.size()), da, nullptr);
  for (size_t i = 0; i < trains.size(); ++i) {
    jdoubleArray t = env->NewDoubleArray(static_cast<jsize>(trains[i].size()));
    env->SetDoubleArrayRegion(t, 0, static_cast<jsize>(trains[i].size()), trains[i].data());
    env->SetObjectArrayElement(arr, static_cast<jsize>(i), t);
    env->DeleteLocalRef(t);
  }
  env->DeleteLocalRef(da);
  return arr;
}

// One vandrel call.
struct Call {
  jobjectArray trains;
  double width = 0.5;
  int target = 0, supp = 2, zmin = 1, zmax = 0;
  const char *report = "";
  int algo = 0, mode = 0;
  std::vector<int> border;

  jobject run(JNIEnv *env) const {
    jstring rep = env->NewStringUTF(report);
    jintArray bdr = nullptr;
    if (!border.empty()) {
      bdr = env->NewIntArray(static_cast<jsize>(border.size()));
      env->SetIntArrayRegion(bdr, 0, static_cast<jsize>(border.size()), border.data());
    }
    jobject r = Java_vandrel_JNIVand_vandrel(env, nullptr, trains, width, target, supp, zmin, zmax,
                                             rep, algo, mode, bdr);
    env->DeleteLocalRef(rep);
    if (bdr) env->DeleteLocalRef(bdr);
    return r;
  }
};

// Takes the pending exception: "class name: message", or "" when none is pending.
std::string take_exception(JNIEnv *env) {
  jthrowable exc = env->ExceptionOccurred();
  if (!exc) return "";
  env->ExceptionClear();
  jclass cls = env->GetObjectClass(exc);
  jclass clscls = env->FindClass("java/lang/Class");
  auto name = static_cast<jstring>(
      env->CallObjectMethod(cls, env->GetMethodID(clscls, "getName", "()Ljava/lang/String;")));
  if (env->ExceptionCheck()) return "exception while reading an exception";
  jclass thr = env->FindClass("java/lang/Throwable");
  auto msg = static_cast<jstring>(
      env->CallObjectMethod(exc, env->GetMethodID(thr, "getMessage", "()Ljava/lang/String;")));
  if (env->ExceptionCheck()) return "exception while reading an exception";
  std::string s;
  const char *c = env->GetStringUTFChars(name, nullptr);
  s = c;
  env->ReleaseStringUTFChars(name, c);
  s += ": ";
  if (msg) {
    c = env->GetStringUTFChars(msg, nullptr);
    s += c;
    env->ReleaseStringUTFChars(msg, c);
  }
  return s;
}

// The patterns of a result, items sorted, in sorted order.
Patterns patterns(JNIEnv *env, jobject result) {
  auto res = static_cast<jobjectArray>(result);
  auto sets = static_cast<jobjectArray>(env->GetObjectArrayElement(res, 0));
  auto supps = static_cast<jintArray>(env->GetObjectArrayElement(res, 1));
  jsize n = env->GetArrayLength(sets);
  std::vector<int> s(static_cast<size_t>(n));
  if (n) env->GetIntArrayRegion(supps, 0, n, s.data());
  Patterns p;
  for (jsize i = 0; i < n; ++i) {
    auto set = static_cast<jintArray>(env->GetObjectArrayElement(sets, i));
    std::vector<int> items(static_cast<size_t>(env->GetArrayLength(set)));
    auto len = static_cast<jsize>(items.size());
    if (len) env->GetIntArrayRegion(set, 0, len, items.data());
    env->DeleteLocalRef(set);
    std::sort(items.begin(), items.end());
    p.emplace_back(items, s[static_cast<size_t>(i)]);
  }
  std::sort(p.begin(), p.end());
  return p;
}

// The cells of a spectrum result in either form.
Cells cells(JNIEnv *env, jobject result, bool objects) {
  auto res = static_cast<jobjectArray>(result);
  Cells c;
  if (objects) {
    jclass pc = env->FindClass("qel/PatSpecElem");
    jmethodID size = env->GetMethodID(pc, "size", "()I");
    jmethodID supp = env->GetMethodID(pc, "support", "()I");
    jmethodID value = env->GetMethodID(pc, "value", "()D");
    for (jsize i = 0; i < env->GetArrayLength(res); ++i) {
      jobject e = env->GetObjectArrayElement(res, i);
      int z = env->CallIntMethod(e, size);
      EXPECT_FALSE(env->ExceptionCheck());
      int s = env->CallIntMethod(e, supp);
      EXPECT_FALSE(env->ExceptionCheck());
      double v = env->CallDoubleMethod(e, value);
      EXPECT_FALSE(env->ExceptionCheck());
      c.emplace_back(z, s, v);
      env->DeleteLocalRef(e);
    }
    return c;
  }
  EXPECT_EQ(env->GetArrayLength(res), 3);
  auto zs = static_cast<jintArray>(env->GetObjectArrayElement(res, 0));
  auto ss = static_cast<jintArray>(env->GetObjectArrayElement(res, 1));
  auto vs = static_cast<jdoubleArray>(env->GetObjectArrayElement(res, 2));
  jsize n = env->GetArrayLength(zs);
  std::vector<int> z(static_cast<size_t>(n)), s(static_cast<size_t>(n));
  std::vector<double> v(static_cast<size_t>(n));
  if (n) {
    env->GetIntArrayRegion(zs, 0, n, z.data());
    env->GetIntArrayRegion(ss, 0, n, s.data());
    env->GetDoubleArrayRegion(vs, 0, n, v.data());
  }
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) c.emplace_back(z[i], s[i], v[i]);
  return c;
}

// Random trains with joint events, so that patterns of several items exist.
Trains random_trains(unsigned seed, int n) {
  std::mt19937 rng(seed);
  Trains t(static_cast<size_t>(n));
  for (auto &x : t)
    for (int k = static_cast<int>(rng() % 10); k > 0; --k) x.push_back((rng() % 60) * 0.25);
  for (int j = 0; j < 8; ++j) {
    double at = (rng() % 60) * 0.25;
    for (auto &x : t)
      if (rng() % 3) x.push_back(at + (rng() % 2) * 0.25);
  }
  return t;
}

// ------------------------------------------------------------------ allocation failures

// Sweeps allocation failures over one native call: every run with an injected failure must
// return null with OutOfMemoryError "not enough memory" pending, the run without one must give
// want (outcome maps a result to comparable text). Returns the number of runs.
template <class Run, class Outcome>
long sweep_native(JNIEnv *env, Run run, Outcome outcome, const std::string &want) {
  return alloc_sweep([&] {
    LocalFrame f(env);
    jobject r = run();
    if (mem_injected()) {
      EXPECT_EQ(r, nullptr);
      EXPECT_EQ(take_exception(env), "java.lang.OutOfMemoryError: not enough memory");
    } else {
      EXPECT_EQ(take_exception(env), "");
      if (r) {
        EXPECT_EQ(outcome(r), want);
      }
    }
  });
}

struct Variant {
  int target, algo, mode;
  const char *report;
  bool border;
};

void PrintTo(const Variant &v, std::ostream *os) {
  *os << "target " << v.target << " algo " << v.algo << " mode " << v.mode << " report '"
      << v.report << "'" << (v.border ? " with border" : "");
}

std::string variant_name(const testing::TestParamInfo<Variant> &info) {
  const Variant &v = info.param;
  std::string r = v.report[0] == '#' ? "hash" : v.report[0] == '=' ? "objects" : "patterns";
  return "t" + std::to_string(v.target) + "_a" + std::to_string(v.algo) + "_m" +
         std::to_string(v.mode) + "_" + r + (v.border ? "_border" : "");
}

std::vector<Variant> variants() {
  std::vector<Variant> v;
  for (int target : {0, 1, 2, 0x100, 0x101, 0x102, 0x400, 0x401, 0x402})
    for (int algo : {1, 2, 3})
      for (int mode : {0, 0x02, 0x100, 0x200}) {
        if ((mode == 0x200 && algo != 3) || (mode == 0x100 && (algo != 3 || target < 0x100)))
          continue;
        for (const char *report : {"", "#", "="})
          for (bool border : {false, true}) v.push_back({target, algo, mode, report, border});
      }
  return v;
}

class AllocSweep : public testing::TestWithParam<Variant> {};

// Catches, for every search variant and result form, an allocation failure that is lost (a
// partial result returned as if complete), reported as anything but OutOfMemoryError "not
// enough memory", that leaks engine memory, or that leaves state breaking the next call.
TEST_P(AllocSweep, EveryFailureThrowsAndLeaksNothing) {
  const Variant &v = GetParam();
  JNIEnv *env = env_of_thread();
  LocalFrame frame(env);
  Call c;
  c.trains = to_java(env, random_trains(42, 6));
  c.target = v.target;
  c.algo = v.algo;
  c.mode = v.mode;
  c.report = v.report;
  if (v.border) c.border = {0, 0, 3, 2, -1};
  bool spectrum = v.report[0] != '\0';
  auto outcome = [&](jobject r) {
    return spectrum ? testing::PrintToString(cells(env, r, v.report[0] == '='))
                    : testing::PrintToString(patterns(env, r));
  };
  std::string want;
  {
    LocalFrame f(env);
    jobject r = c.run(env);
    ASSERT_EQ(take_exception(env), "");
    want = outcome(r);
  }
  ASSERT_NE(want, "{}") << "the fixture must report patterns";
  long runs = sweep_native(env, [&] { return c.run(env); }, outcome, want);
  EXPECT_GT(runs, 3);
}

INSTANTIATE_TEST_SUITE_P(Variants, AllocSweep, testing::ValuesIn(variants()), variant_name);

// Catches, for a single-thread and a worker run, an allocation failure anywhere in a genpsp
// call (conversion, source preparation, any worker, the merge, the result) that is lost,
// reported as anything but "not enough memory", leaks, or leaves a thread running (the call
// would return before its workers are joined, and their memory would show as leaked).
TEST(GenpspSweep, EveryFailureThrowsAndLeaksNothing) {
  JNIEnv *env = env_of_thread();
  LocalFrame frame(env);
  jobjectArray trains = to_java(env, random_trains(7, 5));
  jstring rep = env->NewStringUTF("#");
  jintArray progress = env->NewIntArray(1);
  for (int method : {2, 4, 6})
    for (int threads : {1, 3}) {
      SCOPED_TRACE(testing::Message() << "method " << method << " threads " << threads);
      auto run = [&] {
        return Java_vandrel_JNIVand_genpsp(env, nullptr, trains, 0.5, 0, 16, 0.2, 2.0, 1, 2, 1, 0,
                                           rep, 3, 0, 6, method, 1, 99, threads, progress);
      };
      std::string want;
      {
        LocalFrame f(env);
        jobject r = run();
        ASSERT_EQ(take_exception(env), "");
        want = testing::PrintToString(cells(env, r, false));
      }
      ASSERT_NE(want, "{}");
      auto outcome = [&](jobject r) { return testing::PrintToString(cells(env, r, false)); };
      EXPECT_GT(sweep_native(env, run, outcome, want), 3);
    }
}

// The settings arrays of the typed API's natives (the layout of vandrel.Engine): closed sets of
// at least 2 items and support 2, 8 dithered surrogates seeded 99.
struct EngineSettings {
  jlong l[14] = {1, 0, 2, 2, 0, 0, 0, 8, 2, 0, 99, 1, 50, 100};
  jdouble d[6] = {0.5, 0.5, std::nan(""), -INFINITY, INFINITY, 0.5};
  jlongArray ints(JNIEnv *env) const {
    jlongArray a = env->NewLongArray(14);
    env->SetLongArrayRegion(a, 0, 14, l);
    return a;
  }
  jdoubleArray reals(JNIEnv *env) const {
    jdoubleArray a = env->NewDoubleArray(6);
    env->SetDoubleArrayRegion(a, 0, 6, d);
    return a;
  }
};

// The cells held by the first three elements of a typed result (sizes, supports, values).
Cells leading_cells(JNIEnv *env, jobject result) {
  auto res = static_cast<jobjectArray>(result);
  jclass oc = env->FindClass("java/lang/Object");
  jobjectArray three = env->NewObjectArray(3, oc, nullptr);
  for (int i = 0; i < 3; ++i) {
    jobject e = env->GetObjectArrayElement(res, i);
    env->SetObjectArrayElement(three, i, e);
    env->DeleteLocalRef(e);
  }
  Cells c = cells(env, three, false);
  env->DeleteLocalRef(three);
  env->DeleteLocalRef(oc);
  return c;
}

// Catches, in every native of the typed API (mining, the data's spectrum, the estimate, a
// surrogate run on one and on three threads, the significance test), an allocation failure in
// the engine that is lost, reported as anything but "not enough memory", leaks, or leaves a
// worker running.
TEST(EngineSweep, EveryFailureThrowsAndLeaksNothing) {
  JNIEnv *env = env_of_thread();
  LocalFrame frame(env);
  jobjectArray trains = to_java(env, random_trains(7, 5));
  EngineSettings s;
  auto cell_text = [&](jobject r) { return testing::PrintToString(leading_cells(env, r)); };
  auto pattern_text = [&](jobject r) { return testing::PrintToString(patterns(env, r)); };
  struct Case {
    const char *what;
    std::function<jobject()> run;
    bool cells;
  };
  auto call = [&](auto fn) {  // the arrays are released with the sweep's frame of the run
    return [&s, env, fn] { return fn(s.ints(env), s.reals(env)); };
  };
  std::vector<Case> cases = {
      {"mine", call([&](jlongArray l, jdoubleArray d) -> jobject {
         return Java_vandrel_Engine_mine(env, nullptr, trains, l, d, nullptr);
       }), false},
      {"spectrum", call([&](jlongArray l, jdoubleArray d) -> jobject {
         return Java_vandrel_Engine_spectrum(env, nullptr, trains, l, d, nullptr, JNI_FALSE);
       }), true},
      {"estimate", call([&](jlongArray l, jdoubleArray d) -> jobject {
         return Java_vandrel_Engine_spectrum(env, nullptr, trains, l, d, nullptr, JNI_TRUE);
       }), true},
      {"surrogates", call([&](jlongArray l, jdoubleArray d) -> jobject {
         return Java_vandrel_Engine_surrogates(env, nullptr, trains, l, d, nullptr, nullptr);
       }), true},
      {"significance", call([&](jlongArray l, jdoubleArray d) -> jobject {
         jobject r = Java_vandrel_Engine_significance(env, nullptr, trains, l, d, nullptr, 0.5, 0,
                                                      JNI_TRUE, 2, JNI_TRUE, nullptr, nullptr);
         if (!r) return nullptr;  // the data's spectrum (element 11) stands for the result
         jobject sp = env->GetObjectArrayElement(static_cast<jobjectArray>(r), 11);
         env->DeleteLocalRef(r);
         return sp;
       }), true},
  };
  for (int threads : {1, 3}) {
    s.l[11] = threads;
    for (const Case &c : cases) {
      if (threads == 3 && std::string(c.what) != "surrogates") continue;
      SCOPED_TRACE(testing::Message() << c.what << " threads " << threads);
      std::string want;
      {
        LocalFrame f(env);
        jobject r = c.run();
        ASSERT_EQ(take_exception(env), "");
        want = c.cells ? cell_text(r) : pattern_text(r);
      }
      ASSERT_NE(want, "{}");
      EXPECT_GT(sweep_native(env, c.run, c.cells ? std::function<std::string(jobject)>(cell_text)
                                                 : std::function<std::string(jobject)>(pattern_text),
                             want),
                3);
    }
  }
}

// ------------------------------------------------------------------ spectrum conversion

// Catches cells emitted out of order, values not scaled, or the wrong form for a report
// character ('#' and '|' three arrays, '-' and '=' element objects).
TEST(SpectrumConversion, BothFormsInVisitingOrder) {
  JNIEnv *env = env_of_thread();
  LocalFrame frame(env);
  PatternSpectrum *psp = psp_create(1, -1, 1, -1);
  ASSERT_NE(psp, nullptr);
  ASSERT_EQ(psp_setfrq(psp, 3, 4, 1), 0);
  ASSERT_EQ(psp_setfrq(psp, 2, 5, 3), 0);
  const Cells want = {{2, 5, 1.5}, {3, 4, 0.5}};
  for (int c : {'#', '|', '-', '='}) {
    jobject r = psp_toJObj(env, psp, c, 0.5);
    ASSERT_EQ(take_exception(env), "") << char(c);
    EXPECT_EQ(cells(env, r, c == '-' || c == '='), want) << char(c);
  }
  psp_delete(psp);
}

// ------------------------------------------------------------------ overlapping calls

bool same_action(const struct sigaction &a, const struct sigaction &b) {
  return a.sa_handler == b.sa_handler && a.sa_flags == b.sa_flags;
}

struct sigaction current_action() {
  struct sigaction a{};
  sigaction(SIGINT, nullptr, &a);
  return a;
}

// Catches a second, overlapping call that removes the shared SIGINT handler while the first
// still runs, or disturbs its result, and a handler that is not restored after the last call.
TEST(Overlap, SigintActionRestoredAfterTheLastCall) {
  JNIEnv *env = env_of_thread();
  LocalFrame frame(env);
  const struct sigaction original = current_action();
  Call small;
  small.trains = to_java(env, random_trains(5, 6));
  jobject r = small.run(env);
  ASSERT_EQ(take_exception(env), "");
  const Patterns want = patterns(env, r);
  ASSERT_TRUE(same_action(current_action(), original));

  jobjectArray endless = static_cast<jobjectArray>(env->NewGlobalRef(
      to_java(env, Trains(40, std::vector<double>{1, 2, 3, 4, 5}))));
  std::string outcome;
  std::atomic<bool> done{false};
  std::thread first([&] {
    JNIEnv *e = env_of_thread();
    {
      LocalFrame f(e);
      Call c;
      c.trains = endless;
      c.width = 0;
      c.supp = 1;
      c.report = "#";
      c.algo = 1;     // basic search without perfect-extension pruning: 2^40 sets one by one
      c.mode = 0x02;
      c.run(e);
      outcome = take_exception(e);
    }
    jvm->DetachCurrentThread();
    done = true;
  });
  // The first call has installed the handler once the action differs.
  while (same_action(current_action(), original) && !done)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  r = small.run(env);
  EXPECT_EQ(take_exception(env), "");
  if (r) {
    EXPECT_EQ(patterns(env, r), want);
  }
  EXPECT_FALSE(same_action(current_action(), original)) << "handler removed while a call runs";
  Java_vandrel_JNIVand_abort(env, nullptr, 1);
  first.join();
  EXPECT_EQ(outcome, "java.lang.InterruptedException: user abort");
  EXPECT_TRUE(same_action(current_action(), original)) << "SIGINT action not restored";
  EXPECT_EQ(sig_aborted(), 0);
  env->DeleteGlobalRef(endless);
}


// ------------------------------------------------------------------ estimated spectra

// One estpsp call.
struct EstCall {
  jobjectArray trains;
  double width = 0.5, alpha = 0;
  int target = 0, supp = 1, zmin = 1, zmax = 0;
  const char *report = "#";
  int equiv = 100, smpls = 20, seed = 7;

  jobject run(JNIEnv *env) const {
    jstring rep = env->NewStringUTF(report);
    jobject r = Java_vandrel_JNIVand_estpsp(env, nullptr, trains, width, alpha, target, supp,
                                            zmin, zmax, rep, equiv, smpls, seed);
    env->DeleteLocalRef(rep);
    return r;
  }
};

// Catches a spectrum not scaled by 1/equiv, trains not sorted before the estimate (the times
// are given unsorted here), and Java arguments passed on in the wrong places.
TEST(Estpsp, ScaledCountsOfTheEngineEstimate) {
  JNIEnv *env = env_of_thread();
  LocalFrame frame(env);
  Trains data = random_trains(17, 6);
  for (auto &t : data) std::reverse(t.begin(), t.end());
  for (double alpha : {0.0, 1.0})
    for (int target : {0, 0x100, 0x400}) {
      SCOPED_TRACE(testing::Message() << "alpha " << alpha << " target " << target);
      LocalFrame f(env);
      EstCall c;
      c.trains = to_java(env, data);
      c.alpha = alpha;
      c.target = target;
      c.equiv = 40;
      c.supp = -2;
      c.zmax = 4;
      jobject r = c.run(env);
      ASSERT_EQ(take_exception(env), "");
      TrainSet *tns = tns_fromJObj(env, c.trains);
      ASSERT_NE(tns, nullptr);
      tns_sort(tns, 1);
      int kind = target == 0x100 ? 0x100 : target == 0x400 ? 0x200 : 0;
      PatternSpectrum *psp = vdl_estpsp(tns, kind, 1, 4, 40, 20, 0.5, 2, alpha, 7);
      ASSERT_NE(psp, nullptr);
      Cells want;
      for (int z = psp_min(psp); z <= psp_max(psp); ++z)
        for (int s = psp_rowmin(psp, z); s <= psp_rowmax(psp, z); ++s)
          if (uint64_t n = psp_getfrq(psp, z, s)) want.emplace_back(z, s, n * (1.0 / 40));
      psp_delete(psp);
      tns_delete(tns, 1);
      ASSERT_FALSE(want.empty());
      EXPECT_EQ(cells(env, r, false), want);
    }
}

// Catches an equiv of 0 that is not replaced by 1 (a division by zero or an empty spectrum) and
// an abort raised before the call that is not reported (or not cleared afterwards).
TEST(Estpsp, EquivZeroAndPendingAbort) {
  JNIEnv *env = env_of_thread();
  LocalFrame frame(env);
  EstCall c;
  c.trains = to_java(env, random_trains(3, 5));
  c.equiv = 1;
  Cells one = cells(env, c.run(env), false);
  ASSERT_EQ(take_exception(env), "");
  ASSERT_FALSE(one.empty());
  c.equiv = 0;
  EXPECT_EQ(cells(env, c.run(env), false), one);
  ASSERT_EQ(take_exception(env), "");
  Java_vandrel_JNIVand_abort(env, nullptr, 1);
  EXPECT_EQ(c.run(env), nullptr);
  EXPECT_EQ(take_exception(env), "java.lang.InterruptedException: user abort");
  EXPECT_EQ(sig_aborted(), 0);
}

// Catches, over a whole call of either estimate and either result form, an allocation failure
// that leaks, is reported as anything but "not enough memory", or yields a partial spectrum.
TEST(Estpsp, AllocationFailureSweep) {
  JNIEnv *env = env_of_thread();
  LocalFrame frame(env);
  for (double alpha : {0.0, 1.0})
    for (const char *report : {"#", "="}) {
      SCOPED_TRACE(testing::Message() << "alpha " << alpha << " report " << report);
      LocalFrame f(env);
      EstCall c;
      c.trains = to_java(env, random_trains(42, 6));
      c.alpha = alpha;
      c.report = report;
      auto outcome = [&](jobject r) {
        return testing::PrintToString(cells(env, r, report[0] == '='));
      };
      std::string want;
      {
        LocalFrame g(env);
        jobject r = c.run(env);
        ASSERT_EQ(take_exception(env), "");
        want = outcome(r);
      }
      ASSERT_NE(want, "{}");
      long runs = sweep_native(env, [&] { return c.run(env); }, outcome, want);
      EXPECT_GT(runs, 5);
    }
}

}  // namespace

// ------------------------------------------------------------------ abort latency

namespace {

using Clock = std::chrono::steady_clock;

// Runs body(env) on a thread attached to the JVM, raises the abort flag after delay and
// returns the seconds from the abort to the end of body; body's outcome goes to *outcome.
template <class F> double abort_latency(F body, std::chrono::milliseconds delay,
                                        std::string *outcome) {
  std::atomic<bool> done{false};
  Clock::time_point end;
  std::thread t([&] {
    JNIEnv *e = env_of_thread();
    {
      LocalFrame f(e);
      body(e);
      *outcome = take_exception(e);
    }
    end = Clock::now();
    done = true;
    jvm->DetachCurrentThread();
  });
  std::this_thread::sleep_for(delay);
  Clock::time_point start = Clock::now();
  sig_abort(1);
  t.join();
  sig_abort(0);
  return done ? std::chrono::duration<double>(end - start).count() : -1;
}

// n trains over the time points 1..points, each firing at every point with probability 1/2:
// far too many closed patterns to mine to the end.
Trains coin_trains(int n, int points) {
  std::mt19937 rng(17);
  Trains t(static_cast<size_t>(n));
  for (auto &tr : t)
    for (int p = 1; p <= points; ++p)
      if (rng() & 1) tr.push_back(p);
  return t;
}

Trains staircase(int n) {
  Trains t(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) t[static_cast<size_t>(i)] = {i + 1.0};
  return t;
}

}  // namespace

// Every phase of a mining call returns "user abort" soon after the flag is raised: each case
// runs for minutes or more unless stopped. The bound is generous (the aim is 100 ms) so that a
// loaded machine does not fail it; the measured latencies are printed. Catches a phase that
// never polls the flag (the call would run on until the test times out) or polls it rarely.
TEST(AbortLatency, EveryPhaseStopsPromptly) {
  JNIEnv *env = env_of_thread();
  LocalFrame frame(env);
  struct Case {
    const char *phase;
    Trains trains;
    int target, algo, mode;
    double width;
    const char *report;
    std::vector<int> border;
  };
  const Case cases[] = {
      // Java codes: algo 1 basic, 2 filter, 3 repository; mode 0x02 no perfect extensions.
      {"set basic search", Trains(40, {1, 2, 3, 4, 5}), 0, 1, 0x02, 0, "#", {}},
      {"set filter search", Trains(40, {1, 2, 3, 4, 5}), 0, 2, 0x02, 0, "#", {}},
      {"set repository search", coin_trains(40, 400), 1, 3, 0x02, 0, "#", {}},
      {"set repository search, sorted filter", coin_trains(40, 400), 1, 3, 0x200, 0, "#", {}},
      // A border makes every one of the 2^40 sets pass through the per-set step.
      {"perfect-extension walk", Trains(40, {1}), 0, 1, 0, 0, "#", {0}},
      {"permutation filter search", staircase(300), 0x100, 2, 0, 300, "#", {}},
      {"permutation repository search", staircase(300), 0x102, 3, 0, 300, "#", {}},
      {"sequence basic search", staircase(300), 0x400, 1, 0, 300, "#", {}},
  };
  for (const Case &c : cases) {
    jobjectArray trains = static_cast<jobjectArray>(env->NewGlobalRef(to_java(env, c.trains)));
    std::string outcome;
    double s = abort_latency(
        [&](JNIEnv *e) {
          Call call;
          call.trains = trains;
          call.width = c.width;
          call.target = c.target;
          call.supp = 1;
          call.report = c.report;
          call.algo = c.algo;
          call.mode = c.mode;
          call.border = c.border;
          call.run(e);
        },
        std::chrono::milliseconds(300), &outcome);
    std::printf("abort latency, %s: %.1f ms\n", c.phase, s * 1e3);
    EXPECT_EQ(outcome, "java.lang.InterruptedException: user abort") << c.phase;
    EXPECT_GE(s, 0.0) << c.phase;
    EXPECT_LT(s, 2.0) << c.phase;
    env->DeleteGlobalRef(trains);
  }
}

// Converting millions of collected patterns into Java arrays stops on the flag too.
TEST(AbortLatency, ConversionOfALargeResultStopsPromptly) {
  constexpr int n = 4000000, len = 20;
  Collector col{};
  col.cnt = col.cap = n;
  col.lens = static_cast<int *>(mem_malloc(n * sizeof(int)));
  col.supps = static_cast<int *>(mem_malloc(n * sizeof(int)));
  col.icnt = col.icap = static_cast<size_t>(n) * len;
  col.items = static_cast<int *>(mem_malloc(col.icap * sizeof(int)));
  ASSERT_TRUE(col.lens && col.supps && col.items);
  for (int i = 0; i < n; ++i) col.lens[i] = len, col.supps[i] = 1;
  for (size_t k = 0; k < col.icnt; ++k) col.items[k] = static_cast<int>(k % 40);
  std::string outcome;
  jobject res = nullptr;
  double s = abort_latency(
      [&](JNIEnv *e) {
        col.env = e;
        res = col_toJObj(e, &col);
      },
      std::chrono::milliseconds(200), &outcome);
  std::printf("abort latency, conversion of %d patterns: %.1f ms\n", n, s * 1e3);
  EXPECT_EQ(res, nullptr);
  EXPECT_NE(outcome, "");
  EXPECT_GE(s, 0.0);
  EXPECT_LT(s, 2.0);
  col_free(&col);
}

// Spectrum generation stops on the flag too: between surrogates, and inside a worker's long
// mining run, with one worker and with several.
TEST(AbortLatency, SurrogateWorkersStopPromptly) {
  JNIEnv *env = env_of_thread();
  LocalFrame frame(env);
  struct Case {
    const char *what;
    Trains trains;
    int target, algo, cnt, threads;
  };
  const Case cases[] = {
      {"many small surrogates, 1 worker", random_trains(7, 12), 1, 3, 1000000, 1},
      {"many small surrogates, 4 workers", random_trains(7, 12), 1, 3, 1000000, 4},
      {"long surrogate runs, 4 workers", coin_trains(40, 400), 1, 3, 8, 4},
  };
  for (const Case &c : cases) {
    jobjectArray trains = static_cast<jobjectArray>(env->NewGlobalRef(to_java(env, c.trains)));
    std::string outcome;
    double s = abort_latency(
        [&](JNIEnv *e) {
          jstring rep = e->NewStringUTF("#");
          jintArray progress = e->NewIntArray(1);
          Java_vandrel_JNIVand_genpsp(e, nullptr, trains, 0.5, 0, 400, 0.2, 2.0, c.target, 1, 1,
                                      0, rep, c.algo, 0x02, c.cnt, 2, 1, 99, c.threads, progress);
        },
        std::chrono::milliseconds(300), &outcome);
    std::printf("abort latency, genpsp, %s: %.1f ms\n", c.what, s * 1e3);
    EXPECT_EQ(outcome, "java.lang.InterruptedException: user abort") << c.what;
    EXPECT_GE(s, 0.0) << c.what;
    EXPECT_LT(s, 2.0) << c.what;
    env->DeleteGlobalRef(trains);
  }
}

int main(int argc, char **argv) {
  testing::InitGoogleTest(&argc, argv);
  std::string cp = std::string("-Djava.class.path=") + VANDREL_CLASSES;
  JavaVMOption opts[2];
  opts[0].optionString = const_cast<char *>(cp.c_str());
  opts[1].optionString = const_cast<char *>("-Xcheck:jni");
  JavaVMInitArgs args{};
  args.version = JNI_VERSION_1_8;
  args.nOptions = 2;
  args.options = opts;
  JNIEnv *env = nullptr;
  if (JNI_CreateJavaVM(&jvm, reinterpret_cast<void **>(&env), &args) != JNI_OK) {
    std::fprintf(stderr, "cannot start the JVM\n");
    return 1;
  }
  int rc = RUN_ALL_TESTS();
  jvm->DestroyJavaVM();
  return rc;
}
