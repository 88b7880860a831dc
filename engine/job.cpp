// Preparing and running one mining job: the miner over the data, the reporter sized for it
// with limits, target and border, and the pattern sink (callback or spectrum).
#include "engine/vandrel.h"

#include "report/report.h"
#include "spectrum/patspec.h"

Miner *vdl_prepare(const VdlJob *job, TrainSet *tns, int flags, IsrReportFn *fn, void *data) {
  Miner *miner = vdl_create(job->target, job->zmin, job->zmax, job->algo, job->mode, job->width,
                            job->supp);
  if (!miner) {
    tns_delete(tns, 1);
    return nullptr;
  }
  int r = vdl_data(miner, tns, flags & VDL_NORECODE);  // the miner owns the train set now
  ItemSetReporter *isr = nullptr;
  if (r == 0) {
    // A sequence may repeat items, so its reporter holds the longest possible sequence.
    bool seq = (miner->target & VDL_SEQUENCE) != 0;
    int n = seq ? tns_maxseq(tns, job->width) : tns->cnt;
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
  vdl_delete(miner, 1);
  return nullptr;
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
