// Significance of mined patterns: p-values from the surrogates' largest supports per size, the
// corrections over sizes, the pattern-set reduction, the occurrences behind a support and the
// setting warnings. Everything here works on plain arrays; the pipeline over the front door's
// objects lives beside it.
#include "engine/significance.h"

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "util/mem.h"

namespace vandrel {

// ---------------------------------------------------------------- names

const char *name_of(Correction c) {
  switch (c) {
    case Correction::holm: return "holm";
    case Correction::bonferroni: return "bonferroni";
    case Correction::benjamini_hochberg: return "benjamini-hochberg";
  }
  return "?";
}

bool parse_correction(const char *name, Correction *out) {
  static const struct { const char *name; Correction c; } names[] = {
      {"holm", Correction::holm},
      {"bonferroni", Correction::bonferroni},
      {"benjamini-hochberg", Correction::benjamini_hochberg},
      {"benjamini_hochberg", Correction::benjamini_hochberg},
      {"bh", Correction::benjamini_hochberg},
  };
  if (!name) return false;
  for (const auto &e : names)
    if (std::strcmp(name, e.name) == 0) {
      *out = e.c;
      return true;
    }
  return false;
}

const char *name_of(Verdict v) {
  switch (v) {
    case Verdict::kept: return "kept";
    case Verdict::explained_by_superpattern: return "explained-by-superpattern";
    case Verdict::explained_by_subpattern: return "explained-by-subpattern";
  }
  return "?";
}

// ---------------------------------------------------------------- p-values and corrections

bool covered(const ChanceSide &chance, int z) {
  return z >= chance.zlo && (chance.zhi <= 0 || z <= chance.zhi);
}

double p_value(const ChanceSide &chance, int z, int c) {
  if (!covered(chance, z) || c < chance.min_support || c < 1) return 1.0;
  int64_t e = chance.exceed(chance.data, z, c);
  return (1.0 + static_cast<double>(e)) / (1.0 + static_cast<double>(chance.n));
}

// Rank (from 1) of p[i] among p[0..m) by ascending value, ties by index.
static int rank_of(const double *p, int m, int i) {
  int r = 1;
  for (int j = 0; j < m; ++j)
    if (p[j] < p[i] || (p[j] == p[i] && j < i)) ++r;
  return r;
}

// The p-value of rank r (from 1).
static double ranked(const double *p, int m, int r) {
  for (int i = 0; i < m; ++i)
    if (rank_of(p, m, i) == r) return p[i];
  return 1.0;
}

int correct(const double *p, int m, double alpha, Correction c, double *level, bool *rejected) {
  if (m <= 0) return 0;
  int k = 0;  // sizes rejected
  switch (c) {
    case Correction::bonferroni:
      for (int i = 0; i < m; ++i) {
        level[i] = alpha / m;
        rejected[i] = p[i] <= level[i];
        k += rejected[i];
      }
      break;
    case Correction::holm:
      while (k < m && ranked(p, m, k + 1) <= alpha / (m - k)) ++k;
      for (int i = 0; i < m; ++i) {
        int r = rank_of(p, m, i);
        rejected[i] = r <= k;
        level[i] = rejected[i] ? alpha / (m - r + 1) : alpha / (m - k);
      }
      break;
    case Correction::benjamini_hochberg:
      for (int r = m; r >= 1; --r)
        if (ranked(p, m, r) <= alpha * r / m) {
          k = r;
          break;
        }
      for (int i = 0; i < m; ++i) {
        level[i] = k > 0 ? alpha * k / m : alpha / m;
        rejected[i] = rank_of(p, m, i) <= k;
      }
      break;
  }
  return k;
}

int64_t surrogates_needed(int m, double alpha) {
  double lv = alpha / m;
  int64_t n = static_cast<int64_t>(std::ceil(1.0 / lv)) - 1;
  if (n < 0) n = 0;
  // The same comparison the test makes, so that exactly n reach the level and n - 1 do not.
  while (1.0 / (1.0 + static_cast<double>(n)) > lv) ++n;
  while (n > 0 && 1.0 / static_cast<double>(n) <= lv) --n;
  return n;
}

// ---------------------------------------------------------------- reduction

// Whether a[0..na) is a proper subpattern of b[0..nb): a subset of ascending items, or for
// ordered patterns a subsequence (greedy matching finds one whenever one exists).
static bool subpattern(const int *a, int na, const int *b, int nb, bool ordered) {
  if (na >= nb) return false;
  int j = 0;
  for (int i = 0; i < na; ++i) {
    if (ordered) {
      while (j < nb && b[j] != a[i]) ++j;
    } else {
      while (j < nb && b[j] < a[i]) ++j;
      if (j < nb && b[j] != a[i]) return false;
    }
    if (j == nb) return false;
    ++j;
  }
  return true;
}

// Whether the signature (z, c) beats chance at the level of size z; null when it cannot be
// judged (size not mined).
enum class Judged { significant, chance, unknown };
static Judged judge(const ChanceSide &chance, const SizeLevels &levels, int z, int c) {
  if (!covered(chance, z)) return Judged::unknown;
  double lv = z < levels.nlevel && levels.level[z] > 0 ? levels.level[z] : levels.strict;
  return p_value(chance, z, c) <= lv ? Judged::significant : Judged::chance;
}

// Whether explaining pats[i] by pats[j] (of verdict v) is preferred to its current verdict: a
// superpattern over a subpattern, then the one closest in size, then the lower index.
static bool better(const Candidate *pats, int i, int j, Verdict v) {
  const Candidate &p = pats[i];
  if (p.by < 0) return true;
  if (v != p.verdict) return v == Verdict::explained_by_superpattern;
  int dj = std::abs(pats[j].size - p.size), db = std::abs(pats[p.by].size - p.size);
  return dj < db || (dj == db && j < p.by);
}

void reduce(Candidate *pats, int n, bool ordered, const ChanceSide &chance,
            const SizeLevels &levels, int overlap) {
  for (int i = 0; i < n; ++i) {
    pats[i].verdict = Verdict::kept;
    pats[i].by = -1;
  }
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      Candidate &A = pats[a], &B = pats[b];
      if (a == b || !subpattern(A.items, A.size, B.items, B.size, ordered)) continue;
      bool a_out = judge(chance, levels, A.size, A.support - B.support + overlap) == Judged::chance;
      bool b_out =
          judge(chance, levels, B.size - A.size + 1, B.support - overlap) == Judged::chance;
      if (a_out && b_out) {  // they explain each other: the weaker one goes
        if (B.pvalue > A.pvalue) a_out = false;
        else b_out = false;
      }
      if (a_out && better(pats, a, b, Verdict::explained_by_superpattern)) {
        A.verdict = Verdict::explained_by_superpattern;
        A.by = b;
      }
      if (b_out && better(pats, b, a, Verdict::explained_by_subpattern)) {
        B.verdict = Verdict::explained_by_subpattern;
        B.by = a;
      }
    }
}

// ---------------------------------------------------------------- occurrences

// Records occurrence number k (if it fits) from the positions pos into out.
static void record(const double *const *times, const int *pos, int n, double *out, int cap,
                   int k) {
  if (k >= cap) return;
  for (int j = 0; j < n; ++j) out[static_cast<size_t>(k) * n + j] = times[j][pos[j]];
}

// Set patterns: the earliest events that can still share a window are combined, an event too
// early for a window with every other train's current event is dropped, and an occurrence
// consumes one event per train (for a negative width: every event up to its latest time).
static int set_occurrences(const double *const *times, const int *lens, int n, double width,
                           int *pos, double *out, int cap) {
  double w = std::fabs(width);
  for (int j = 0; j < n; ++j) pos[j] = 0;
  int count = 0;
  for (;;) {
    int lo = 0;
    double M = -INFINITY;
    for (int j = 0; j < n; ++j) {
      if (pos[j] >= lens[j]) return count;
      double t = times[j][pos[j]];
      if (t < times[lo][pos[lo]]) lo = j;
      if (t > M) M = t;
    }
    if (M - times[lo][pos[lo]] > w) {
      ++pos[lo];
      continue;
    }
    record(times, pos, n, out, cap, count++);
    for (int j = 0; j < n; ++j) {
      ++pos[j];
      if (width < 0)
        while (pos[j] < lens[j] && times[j][pos[j]] <= M) ++pos[j];
    }
  }
}

// Ordered patterns: from the start event at position 0, every later position takes its
// earliest event strictly after the previous position's; a chain longer than the window moves
// the start on. After an occurrence every position moves on by one event, a repeated item's
// positions past that item's latest event in it (width >= 0), or every position past the
// occurrence's last event (width < 0).
static int seq_occurrences(const double *const *times, const int *lens, int n, double width,
                           int *pos, double *out, int cap) {
  double w = std::fabs(width);
  for (int j = 0; j < n; ++j) pos[j] = 0;
  if (lens[0] == 0) return 0;
  int count = 0;
  for (;;) {
    double f = times[0][pos[0]];
    for (int k = 1; k < n; ++k) {
      while (pos[k] < lens[k] && times[k][pos[k]] <= f) ++pos[k];
      if (pos[k] >= lens[k]) return count;
      f = times[k][pos[k]];
    }
    if (f - times[0][pos[0]] > w) {
      ++pos[0];
    } else {
      record(times, pos, n, out, cap, count++);
      if (width < 0) {
        for (int k = 0; k < n; ++k)
          while (pos[k] < lens[k] && times[k][pos[k]] <= f) ++pos[k];
      } else {
        // A position whose train also stands at another position moves past the latest event
        // of that train in the occurrence, so no event serves two occurrences. Positions not
        // moved yet still show their occurrence events; moved ones are behind the later ones.
        for (int k = 0; k < n; ++k) {
          double u = times[k][pos[k]];
          bool rep = false;
          for (int j = 0; j < n; ++j) {
            if (j == k || times[j] != times[k]) continue;
            rep = true;
            if (j > k) u = times[j][pos[j]];
          }
          if (!rep)
            ++pos[k];
          else
            while (pos[k] < lens[k] && times[k][pos[k]] <= u) ++pos[k];
        }
      }
    }
    if (pos[0] >= lens[0]) return count;
  }
}

int occurrences(const double *const *times, const int *lens, int n, bool ordered, double width,
                int *work, double *out, int cap) {
  if (n == 1) {
    for (int k = 0; k < lens[0] && k < cap; ++k) out[k] = times[0][k];
    return lens[0];
  }
  return ordered ? seq_occurrences(times, lens, n, width, work, out, cap)
                 : set_occurrences(times, lens, n, width, work, out, cap);
}

// ---------------------------------------------------------------- settings

static int say(Warning *out, int cap, int k, const char *fmt, double a, double b) {
  if (k < cap) std::snprintf(out[k].text, sizeof out[k].text, fmt, a, b);
  return k + 1;
}

int setting_warnings(const double *const *times, const int *lens, int n, double width,
                     double jitter, Warning *out, int cap) {
  int64_t gaps = 0;
  double lo = INFINITY, hi = -INFINITY;
  for (int i = 0; i < n; ++i) {
    if (lens[i] > 1) gaps += lens[i] - 1;
    if (lens[i] > 0) {
      lo = std::min(lo, times[i][0]);
      hi = std::max(hi, times[i][lens[i] - 1]);
    }
  }
  int k = 0;
  if (gaps > 0) {
    mem_ptr<double> buf(static_cast<double *>(mem_malloc(static_cast<size_t>(gaps) * sizeof(double))));
    if (!buf) return -1;
    double *g = buf.get();
    int64_t q = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 1; j < lens[i]; ++j) g[q++] = times[i][j] - times[i][j - 1];
    std::nth_element(g, g + gaps / 2, g + gaps);
    double median = g[gaps / 2];
    if (width > median)
      k = say(out, cap, k,
              "the width %g is larger than most intervals between successive events of a "
              "train (median %g): are width and times in the same unit?",
              width, median);
  }
  if (hi > lo && width >= hi - lo)
    k = say(out, cap, k, "the width %g spans the whole recording (%g): every pattern is one window",
            width, hi - lo);
  if (jitter == jitter && width > 0 && jitter < width)
    k = say(out, cap, k,
            "the jitter %g is below the width %g: the surrogates keep much of the data's "
            "synchrony, and real patterns look like chance",
            jitter, width);
  return k;
}

}  // namespace vandrel
