// Conversions between the Java objects of the native methods of vandrel.JNIVand and the
// engine's records. Internal to libvandrel.so (hidden); declared here for the native tests.
#pragma once
#include <jni.h>

#include <pthread.h>

#include <atomic>
#include <cstddef>

struct TrainSet;
struct ItemSetReporter;
struct PatternSpectrum;

// Callback data of isr_toJObj. The patterns are collected in native buffers (item names of all
// patterns one after another, a length and a support per pattern) instead of one Java array
// reference per pattern: a run may report millions of patterns, and a local reference for each
// would exhaust the JNI local reference table. The Java arrays are built after mining.
struct Collector {
  JNIEnv *env;     // of the calling thread (isr_toJObj, which may run on a mining thread of
                   // the engine's, never uses it)
  jobject result;  // the result object once built
  int cap;         // capacity of lens and supps
  int cnt;         // number of patterns collected
  int *lens;       // number of items of every pattern
  int *supps;      // support of every pattern
  int err;         // 0, or -1 once an allocation failed; then nothing more is collected
  int *items;      // item names of all patterns, in collection order
  size_t icap;     // capacity of items
  size_t icnt;     // entries of items in use
};

// Returns a new train set over a new item base (item i named i) holding a copy of every array
// of trains, or null after throwing OutOfMemoryError "not enough memory"; nothing is left
// allocated. Every element of trains must be non-null (checked by the caller).
TrainSet *tns_fromJObj(JNIEnv *env, jobjectArray trains);
// Report callback: appends the reporter's current set (item names) and support to the
// Collector given as data; on lack of memory sets its err and the reporter's cberr, which ends
// the run, and collects nothing more.
void isr_toJObj(ItemSetReporter *isr, void *data);
// Empties a collector; its buffers are released at once, or by a thread of their own when they
// are large (so that the call can return first).
void col_free(Collector *col);
// Returns the Object[2] {int[][] patterns, int[] supports} of the collected patterns, or null
// after throwing OutOfMemoryError "not enough memory" (also when stopped by the abort flag).
jobject col_toJObj(JNIEnv *env, Collector *col);
// Returns the nonzero cells of the spectrum (values = count * scale) as Object[3] {int[] sizes,
// int[] supports, double[] values}, or for c '-' or '=' as an array of qel.PatSpecElem; null
// after throwing OutOfMemoryError (also when stopped by the abort flag) or ClassNotFoundException.
jobject psp_toJObj(JNIEnv *env, PatternSpectrum *psp, int c, double scale);

// Progress data of one genpsp call. Worker threads never use the caller's environment: each
// reaches the JVM through vm (attached on its first report, detached when it ends), and the
// Java array through a global reference. shown counts for this call only.
struct ProgressData {
  JavaVM *vm;               // the virtual machine of the calling thread
  std::atomic<long> shown;  // this call's last multiple of 20, the value the array shows next
  jintArray progress;       // global reference to the progress array, null when none or empty
  std::atomic<long> written;  // value last written into the array (written under lock)
  pthread_mutex_t lock;     // orders the writes, so the array never goes backwards
};

// Progress function of vdl_genpsp (data: a ProgressData): element 0 of the progress array shows
// this call's latest multiple of 20 reached before done; when the call has a progress array,
// every new multiple of 20 is printed to standard error, once over all calls. Safe on any thread.
void repfn(long done, void *data);

// Throws a new exception of class cls with message msg, replacing a pending one (the JVM's own
// out-of-memory error, for instance), so that every failure reaches Java with this library's
// message. Shared by the raw natives and the typed API's.
void jni_throw_new(JNIEnv *env, const char *cls, const char *msg);

// Environment of the calling thread; a thread the JVM does not know (an engine worker) is
// attached as a daemon once and detached when it ends. Null when that fails. Defined with the
// typed API's natives (Engine.cpp), which need it for their progress listener too.
JNIEnv *jni_thread_env(JavaVM *vm);
