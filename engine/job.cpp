// Preparing and running one mining job: the miner over the data, the reporter sized for it
// with limits, target and border, and the pattern sink (callback or spectrum).
#include "engine/vandrel.h"

#include "report/report.h"
#include "spectrum/patspec.h"

Miner *vdl_prepare(const VdlJob *job, TrainSet *tns, int flags, IsrReportFn *fn, void *data) {
  Miner *miner = vdl_create(job->target, job->zmin, job->zmax, job->algo, job->mode, job->width,
                            job->supp);
  int delbase = !(flags & VDL_SURROGATE);
  if (!miner) {
    tns_delete(tns, delbase);
    return nullptr;
  }
  int r = vdl_data(miner, tns, flags & VDL_NORECODE);  // the miner owns the train set now
  ItemSetReporter *isr = nullptr;
  if (r == 0) {
    // A sequence may repeat items, so its reporter holds the longest possible sequence.
    bool seq = (miner->target & VDL_SEQUENCE) != 0;
    int n = tns->cnt;
    if (seq && (flags & VDL_SURROGATE)) {
      // Any surrogate may pack all events into one window; the search never builds more
      // than zmax + 1 items.
      int64_t most = tns->total;
      if (job->zmax < VDL_NOLIMIT && most > job->zmax + 1LL) most = job->zmax + 1LL;
      n = most < VDL_NOLIMIT - 1 ? static_cast<int>(most) : VDL_NOLIMIT - 1;
    } else if (seq) {
      n = tns_maxseq(tns, job->width);
    }
    if (n < 0) r = -1;
    else if (!(isr = isr_createx(tns->base, seq ? n + 1 : n))) r = -1;
    else r = vdl_report(miner, isr);  // the miner owns the reporter, even on failure
  }
  // The border from the largest size down, so that it grows once.
  for (int z = job->border ? job->nborder - 1 : -1; r == 0 && z >= 0; --z)
    if (isr_setbdr(isr, z, job->border[z]) < 0) r = -1;
  if (r == 0) {
    if (flags & VDL_SPECTRUM) r = isr_addpsp(isr, nullptr) < 0 ? -1 : 0;
    else isr_setrepo(isr, fn, data);
  }
  if (r == 0) r = isr_setup(isr);
  if (r == 0) return miner;
  vdl_release(miner, delbase);
  return nullptr;
}

int vdl_reload(Miner *miner, TrainSet *tns) {
  if (vdl_data(miner, tns, VDL_NORECODE) < 0) return -1;
  ItemSetReporter *isr = miner->reporter;
  // The filter holds the patterns found so far, which would decide closedness in new data.
  if (isr && (isr->filter || isr->gentab)) return vdl_report(miner, isr);
  return 0;
}

void vdl_release(Miner *miner, int delbase) {
  if (!miner) return;
  if (!delbase && miner->trains) {
    tns_delete(miner->trains, 0);
    miner->trains = nullptr;
  }
  vdl_delete(miner, 1);
}

int vdl_run(Miner *miner) {
  int r = vdl_mine(miner);
  PatternSpectrum *psp = vdl_spectrum(miner);
  if (r == 0 && psp && psp_error(psp)) r = -1;
  return r;
}

PatternSpectrum *vdl_spectrum(Miner *miner) {
  return miner->reporter ? miner->reporter->spectrum : nullptr;
}
