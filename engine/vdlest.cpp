// The estimated spectrum driver: seeds the process-wide generator, sizes the spectrum from the
// arguments and the data, and runs the estimation, all under the lock of that generator.
#include <pthread.h>

#include <climits>
#include <cmath>
#include <ctime>

#include "engine/vandrel.h"
#include "engine/vdlpsp.h"
#include "util/random.h"

namespace {

// Serialises the users of the process-wide generator: seeding and drawing of one estimation
// must not interleave with another's.
pthread_mutex_t rndlock = PTHREAD_MUTEX_INITIALIZER;

class RandomLock {
public:
  RandomLock() { pthread_mutex_lock(&rndlock); }
  ~RandomLock() { pthread_mutex_unlock(&rndlock); }
  RandomLock(const RandomLock &) = delete;
  RandomLock &operator=(const RandomLock &) = delete;
};

int largest_count(const TrainSet *tns) {
  int m = 0;
  for (int i = 0; i < tns->cnt; ++i)
    if (const Train *t = tns->trns[i]; t && t->cnt > m) m = t->cnt;
  return m;
}

// Smallest support as an int: the ceiling of supp, clamped to [0, INT_MAX] (NaN gives 0), so
// that no out-of-range double is converted.
int min_support(double supp) {
  double s = std::ceil(supp);
  if (!(s > 0)) return 0;
  return s >= INT_MAX ? INT_MAX : static_cast<int>(s);
}

}  // namespace

PatternSpectrum *vdl_estpsp(const TrainSet *tns, int target, int zmin, int zmax, uint64_t equiv,
                            uint64_t smpls, double width, double supp, double alpha,
                            int64_t seed) {
  if (equiv < 1) equiv = 1;
  if (smpls < 1) smpls = 1;
  PatternSpectrum *psp = psp_create(zmin, zmax, min_support(supp), largest_count(tns));
  if (!psp) return nullptr;
  int mode = (target & VDL_SEQUENCE) ? PSP_SEQUENCES : (target & VDL_PERMUT) ? PSP_PERMUTS : PSP_SETS;
  int r;
  {
    RandomLock lock;
    rseed(static_cast<unsigned>(seed > 0 ? seed : static_cast<int64_t>(std::time(nullptr))));
    r = psp_tnsest(tns, psp, equiv, smpls, mode, width, alpha);
  }
  if (r == 0) return psp;
  psp_delete(psp);
  return nullptr;
}
