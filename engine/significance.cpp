// Significance of mined patterns: p-values from the surrogates' largest supports per size, the
// corrections over sizes, the pattern-set reduction, the occurrences behind a support and the
// setting warnings on plain arrays, and the pipeline that runs them over the front door's
// trains, spectra and surrogate results.
#include "engine/significance.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/train.h"
#include "engine/apiint.h"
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
    case Verdict::explained_by_overlap: return "explained-by-overlap";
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
// superpattern over a subpattern over an overlapping pattern, then the one closest in size,
// then the lower index.
static bool better(const Candidate *pats, int i, int j, Verdict v) {
  const Candidate &p = pats[i];
  if (p.by < 0) return true;
  if (v != p.verdict) return static_cast<int>(v) < static_cast<int>(p.verdict);
  int dj = std::abs(pats[j].size - p.size), db = std::abs(pats[p.by].size - p.size);
  return dj < db || (dj == db && j < p.by);
}

// Number of items a[0..na) and b[0..nb) share: the intersection of ascending item sets, or
// for ordered patterns the longest common subsequence (patterns are short; quadratic).
static int shared(const int *a, int na, const int *b, int nb, bool ordered) {
  if (!ordered) {
    int n = 0;
    for (int i = 0, j = 0; i < na && j < nb;) {
      if (a[i] < b[j]) ++i;
      else if (b[j] < a[i]) ++j;
      else ++n, ++i, ++j;
    }
    return n;
  }
  constexpr int R = 64;  // columns kept: longer patterns are compared by their first R items
  int row[R + 1] = {0}, prev[R + 1] = {0};
  if (nb > R) nb = R;
  for (int i = 0; i < na; ++i) {
    for (int j = 0; j < nb; ++j)
      row[j + 1] = a[i] == b[j] ? prev[j] + 1 : std::max(prev[j + 1], row[j]);
    std::memcpy(prev, row, sizeof row);
  }
  return prev[nb];
}

void reduce(Candidate *pats, int n, bool ordered, const ChanceSide &chance,
            const SizeLevels &levels, int overlap) {
  for (int i = 0; i < n; ++i) {
    pats[i].verdict = Verdict::kept;
    pats[i].by = -1;
  }
  auto is_chance = [&](int z, int c) { return judge(chance, levels, z, c) == Judged::chance; };
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      Candidate &A = pats[a], &B = pats[b];
      if (a == b) continue;
      if (subpattern(A.items, A.size, B.items, B.size, ordered)) {
        bool a_out = is_chance(A.size, A.support - B.support + overlap);
        bool b_out = is_chance(B.size - A.size + 1, B.support - overlap);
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
      } else if (B.support <= A.support && !subpattern(B.items, B.size, A.items, A.size, ordered)) {
        // Overlapping patterns: the one with fewer occurrences may be the shared part (carried
        // by the other) plus chance coincidences of its remaining items.
        int k = shared(A.items, A.size, B.items, B.size, ordered);
        if (k < 2 || !is_chance(B.size - k + 1, B.support - overlap)) continue;
        if (B.support == A.support && is_chance(A.size - k + 1, A.support - overlap) &&
            (A.pvalue > B.pvalue || (A.pvalue == B.pvalue && (A.size < B.size || (A.size == B.size && a > b)))))
          continue;  // they explain each other and A is the weaker: A goes when b, a is judged
        if (better(pats, b, a, Verdict::explained_by_overlap)) {
          B.verdict = Verdict::explained_by_overlap;
          B.by = a;
        }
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

// ---------------------------------------------------------------- the pipeline

namespace {


// Names of the settings that only this test has, by door.
const char *door_name(Door d, const char *command, const char *python, const char *java) {
  return d == Door::command ? command : d == Door::python ? python : java;
}

int64_t chance_exceed_of(const void *data, int z, int c) {
  return chance_exceed(static_cast<const Chance *>(data), z, c);
}

// The first mining option in which a and b differ (its name in the door's spelling), or null.
const char *other_option(const MineParams &a, const MineParams &b, Door d) {
  bool width = a.width == b.width || (std::isnan(a.width) && std::isnan(b.width));
  if (!width) return param_name(Param::width, d);
  if (a.target != b.target) return param_name(Param::target, d);
  if (a.kind != b.kind) return param_name(Param::kind, d);
  if (a.min_support != b.min_support) return param_name(Param::min_support, d);
  if (a.min_size != b.min_size) return param_name(Param::min_size, d);
  if (a.max_size != b.max_size) return param_name(Param::max_size, d);
  // Border entries of 0 restrict nothing: compare the borders as if padded with zeros.
  int n = std::max(a.nborder, b.nborder);
  for (int z = 0; z < n; ++z) {
    int x = z < a.nborder ? a.border[z] : 0, y = z < b.nborder ? b.border[z] : 0;
    if (x != y) return param_name(Param::border, d);
  }
  return nullptr;
}

// Largest size of any cell a walk visits.
void top_size(int size, int, uint64_t, void *data) {
  int *top = static_cast<int *>(data);
  if (size > *top) *top = size;
}

// The data's largest support per size: row[z - zlo] for zlo <= z < zlo + nrow.
struct MaxRow {
  int zlo, nrow;
  int *row;
};
void max_support(int size, int support, uint64_t, void *data) {
  auto *m = static_cast<MaxRow *>(data);
  int i = size - m->zlo;
  if (i >= 0 && i < m->nrow && support > m->row[i]) m->row[i] = support;
}

// Significant patterns collected from a mining run: items in one pool, offsets until the pool
// stops moving.
struct Collect {
  const ChanceSide *chance;
  const SigSize *sizes;
  int nsizes;
  SigPattern *pats;
  size_t npats, cap;
  int *items;
  size_t nitems, icap;
  bool failed;
};

template <class T> bool grow(T **p, size_t *cap, size_t need) {
  if (need <= *cap) return true;
  size_t n = *cap ? *cap : 64;
  while (n < need) n *= 2;
  void *q = mem_realloc(*p, n * sizeof(T));
  if (!q) return false;
  *p = static_cast<T *>(q);
  *cap = n;
  return true;
}

int collect(const int *items, int size, int support, void *data) {
  auto *c = static_cast<Collect *>(data);
  int i = size - c->sizes[0].size;
  if (i < 0 || i >= c->nsizes || !c->sizes[i].rejected) return 0;
  double p = p_value(*c->chance, size, support);
  if (p > c->sizes[i].level) return 0;
  if (!grow(&c->pats, &c->cap, c->npats + 1) ||
      !grow(&c->items, &c->icap, c->nitems + static_cast<size_t>(size))) {
    c->failed = true;
    return 1;
  }
  SigPattern &sp = c->pats[c->npats++];
  sp = SigPattern{};
  sp.items = reinterpret_cast<const int *>(c->nitems);  // an offset until collection ends
  sp.size = size;
  sp.support = support;
  sp.pvalue = p;
  sp.level = c->sizes[i].level;
  sp.verdict = Verdict::kept;
  sp.by = -1;
  std::memcpy(c->items + c->nitems, items, static_cast<size_t>(size) * sizeof(int));
  c->nitems += static_cast<size_t>(size);
  return 0;
}

bool pattern_before(const SigPattern &a, const SigPattern &b) {
  if (a.size != b.size) return a.size < b.size;
  if (a.support != b.support) return a.support > b.support;
  return std::lexicographical_compare(a.items, a.items + a.size, b.items, b.items + b.size);
}

// A result with the pools its patterns point into.
struct Result {
  Significance pub;
  int *border;  // the copied border
  int *items;   // every pattern's items
  double *occ;  // every pattern's occurrences
};

// Releases a block through the allocation layer on every way out.
struct Freed {
  void *p;
  ~Freed() { mem_free(p); }
};

}  // namespace

void significance_delete(Significance *s) {
  if (!s) return;
  auto *r = reinterpret_cast<Result *>(s);  // pub is the first member
  spectrum_delete(s->spectrum);
  if (s->owns_chance) chance_delete(s->chance);
  mem_free(r->border);
  mem_free(r->items);
  mem_free(r->occ);
  mem_free(s->patterns);
  mem_free(s->sizes);
  mem_free(s->warnings);
  mem_free(r);
}

Status significance(const Trains *t, const SignificanceParams &params, const Chance *given,
                    Door d, Significance **out, Error *err) {
  *out = nullptr;
  const MineParams &mp = params.surrogates.mine;
  Status st = given ? validate(mp, d, err) : validate(params.surrogates, d, err);
  if (st != Status::ok) return st;
  if (!(params.alpha > 0 && params.alpha < 1))
    return fail(err, Status::bad_argument, "%s must be a number above 0 and below 1",
                 param_name(Param::alpha, d));
  if (params.overlap < 0)
    return fail(err, Status::bad_argument, "%s must be an integer of at least 0",
                 door_name(d, "--overlap", "overlap", "overlap"));
  if (given) {
    if (const char *what = other_option(chance_params(given).mine, mp, d))
      return fail(err, Status::bad_argument,
                   "the chance spectrum was made with other mining options (%s differs)", what);
    if (chance_count(given) < 1)
      return fail(err, Status::bad_argument, "the chance spectrum holds no surrogates");
  }

  auto *own = static_cast<Result *>(mem_calloc(1, sizeof(Result)));
  if (!own) return fail(err, Status::no_memory, "not enough memory");
  Significance *res = &own->pub;
  struct Guard {  // releases the unfinished result on every early way out
    Significance *r;
    ~Guard() { significance_delete(r); }
  } guard{res};
  static_assert(offsetof(Result, pub) == 0, "a result is found from its public part");
  res->params = params;
  res->params.surrogates.mine.border = nullptr;
  res->params.surrogates.mine.nborder = 0;

  // The data's spectrum tells the sizes present and their largest supports.
  MineParams all = mp;
  all.max_patterns = 0;
  st = spectrum(t, all, d, &res->spectrum, err);
  if (st != Status::ok) return st;
  const Chance *chance = given;
  if (!chance) {
    Chance *ran = nullptr;
    st = surrogates(t, params.surrogates, d, &ran, err);
    if (st != Status::ok) {
      chance_delete(ran);
      return st;
    }
    chance = ran;
    res->owns_chance = true;
  }
  res->chance = const_cast<Chance *>(chance);
  // The settings used: the chance result's resolved ones (seed, jitter, window), the caller's
  // test settings, a border of the result's own.
  res->params.surrogates = chance_params(chance);
  res->params.surrogates.count = chance_count(chance);
  res->params.surrogates.mine.border = nullptr;
  res->params.surrogates.mine.nborder = 0;
  if (mp.nborder > 0) {
    auto *b = static_cast<int *>(mem_malloc(static_cast<size_t>(mp.nborder) * sizeof(int)));
    if (!b) return fail(err, Status::no_memory, "not enough memory");
    std::memcpy(b, mp.border, static_cast<size_t>(mp.nborder) * sizeof(int));
    own->border = b;
    res->params.surrogates.mine.border = b;
    res->params.surrogates.mine.nborder = mp.nborder;
  }
  res->params.surrogates.mine.max_patterns = mp.max_patterns;
  res->seed = chance_seed(chance);
  res->surrogates = chance_count(chance);

  // Sizes tested: from the smallest mined size to the largest of any pattern, data or chance.
  int zlo = mp.min_size, top = 0;
  spectrum_walk(res->spectrum, top_size, &top);
  chance_walk_max(chance, top_size, &top);
  if (mp.max_size > 0 && top > mp.max_size) top = mp.max_size;
  int m = top >= zlo ? top - zlo + 1 : 0;
  ChanceSide side = {res->surrogates, mp.min_support, zlo, mp.max_size, chance_exceed_of, chance};
  if (m > 0) {
    res->needed = surrogates_needed(m, params.alpha);
    if (res->surrogates < res->needed)
      return fail(err, Status::bad_argument,
                   "%lld surrogates cannot reach the level %g over the %d sizes tested: at "
                   "least %lld are needed (%s)",
                   static_cast<long long>(res->surrogates), params.alpha, m,
                   static_cast<long long>(res->needed), param_name(Param::count, d));
    res->sizes = static_cast<SigSize *>(mem_calloc(static_cast<size_t>(m), sizeof(SigSize)));
    auto *p = static_cast<double *>(mem_malloc(static_cast<size_t>(m) * (sizeof(double) * 2 + sizeof(bool) + sizeof(int))));
    Freed pf{p};
    if (!res->sizes || !p) return fail(err, Status::no_memory, "not enough memory");
    res->nsizes = m;
    double *level = p + m;
    int *maxs = reinterpret_cast<int *>(level + m);
    bool *rej = reinterpret_cast<bool *>(maxs + m);
    for (int i = 0; i < m; ++i) maxs[i] = 0;
    MaxRow row = {zlo, m, maxs};
    spectrum_walk(res->spectrum, max_support, &row);
    for (int i = 0; i < m; ++i) {
      SigSize &z = res->sizes[i];
      z.size = zlo + i;
      z.max_support = maxs[i];
      z.exceed = maxs[i] > 0 ? chance_exceed(chance, z.size, maxs[i]) : res->surrogates;
      z.pvalue = maxs[i] > 0 ? p_value(side, z.size, maxs[i]) : 1.0;
      p[i] = z.pvalue;
    }
    correct(p, m, params.alpha, params.correction, level, rej);
    for (int i = 0; i < m; ++i) {
      res->sizes[i].level = level[i];
      res->sizes[i].rejected = rej[i];
    }
  }

  // The significant patterns, from a second run over the data.
  Collect col = {&side, res->sizes, m, nullptr, 0, 0, nullptr, 0, 0, false};
  bool any = false;
  for (int i = 0; i < m; ++i) any |= res->sizes[i].rejected;
  if (any) {
    st = mine(t, all, d, collect, &col, err);
    if (st != Status::ok || col.failed) {
      mem_free(col.pats);
      mem_free(col.items);
      return col.failed ? fail(err, Status::no_memory, "not enough memory") : st;
    }
  }
  res->patterns = col.pats;
  res->npatterns = static_cast<int>(col.npats);
  own->items = col.items;
  for (int i = 0; i < res->npatterns; ++i)
    res->patterns[i].items = col.items + reinterpret_cast<size_t>(res->patterns[i].items);
  std::sort(res->patterns, res->patterns + res->npatterns, pattern_before);

  bool ordered = mp.kind != Kind::set;
  if (params.reduce && res->npatterns > 1) {
    auto *cand = static_cast<Candidate *>(
        mem_malloc(static_cast<size_t>(res->npatterns) * sizeof(Candidate)));
    auto *lv = static_cast<double *>(mem_calloc(static_cast<size_t>(zlo + m), sizeof(double)));
    Freed cf{cand}, lf{lv};
    if (!cand || !lv) return fail(err, Status::no_memory, "not enough memory");
    for (int i = 0; i < m; ++i) lv[zlo + i] = res->sizes[i].level;
    for (int i = 0; i < res->npatterns; ++i) {
      const SigPattern &sp = res->patterns[i];
      cand[i] = {sp.items, sp.size, sp.support, sp.pvalue, Verdict::kept, -1};
    }
    SizeLevels levels = {lv, zlo + m, params.alpha / m};
    reduce(cand, res->npatterns, ordered, side, levels, params.overlap);
    for (int i = 0; i < res->npatterns; ++i) {
      res->patterns[i].verdict = cand[i].verdict;
      res->patterns[i].by = cand[i].by;
    }
  }

  // Occurrences and warnings read the trains sorted.
  TrainSet *tns = trains_copy(t);
  if (!tns) return fail(err, Status::no_memory, "not enough memory");
  struct SetGuard {
    TrainSet *s;
    ~SetGuard() { tns_delete(s, 1); }
  } sg{tns};
  int n = tns->cnt;
  auto *times = static_cast<const double **>(mem_malloc((static_cast<size_t>(n) + 1) * sizeof(double *)));
  auto *lens = static_cast<int *>(mem_malloc((static_cast<size_t>(n) + 1) * sizeof(int)));
  Freed tf{times}, lf{lens};
  if (!times || !lens) return fail(err, Status::no_memory, "not enough memory");
  for (int i = 0; i < n; ++i) {
    const Train *trn = tns->trns[i];
    times[i] = trn ? trn->times : nullptr;
    lens[i] = trn ? trn->cnt : 0;
  }
  if (params.occurrences && res->npatterns > 0) {
    size_t total = 0;
    int zbig = 0;
    for (int i = 0; i < res->npatterns; ++i) {
      total += static_cast<size_t>(res->patterns[i].support) * static_cast<size_t>(res->patterns[i].size);
      zbig = std::max(zbig, res->patterns[i].size);
    }
    auto *occ = static_cast<double *>(mem_malloc((total + 1) * sizeof(double)));
    own->occ = occ;
    auto *pt = static_cast<const double **>(mem_malloc(static_cast<size_t>(zbig) * sizeof(double *)));
    auto *pl = static_cast<int *>(mem_malloc(static_cast<size_t>(zbig) * 2 * sizeof(int)));
    Freed pf{pt}, plf{pl};
    if (!occ || !pt || !pl) return fail(err, Status::no_memory, "not enough memory");
    double *w = occ;
    for (int i = 0; i < res->npatterns; ++i) {
      SigPattern &sp = res->patterns[i];
      for (int j = 0; j < sp.size; ++j) {
        pt[j] = times[sp.items[j]];
        pl[j] = lens[sp.items[j]];
      }
      sp.occurrences = w;
      int k = occurrences(pt, pl, sp.size, ordered, mp.width, pl + zbig, w, sp.support);
      assert(k == sp.support && "the occurrences are the ones the support counts");
      w += static_cast<size_t>(std::min(k, sp.support)) * static_cast<size_t>(sp.size);
    }
  }
  const SurrogateParams &used = res->params.surrogates;
  bool jittered = used.method != Method::identity && used.method != Method::uniform;
  double jitter = jittered ? used.jitter : NAN;
  Warning found[8];
  int nw = setting_warnings(times, lens, n, mp.width, jitter, found, 8);
  if (nw < 0) return fail(err, Status::no_memory, "not enough memory");
  nw = std::min(nw, 8);
  if (nw > 0) {
    res->warnings = static_cast<Warning *>(mem_malloc(static_cast<size_t>(nw) * sizeof(Warning)));
    if (!res->warnings) return fail(err, Status::no_memory, "not enough memory");
    std::memcpy(res->warnings, found, static_cast<size_t>(nw) * sizeof(Warning));
    res->nwarnings = nw;
  }

  guard.r = nullptr;
  *out = res;
  if (err) {
    err->status = Status::ok;
    err->message[0] = '\0';
  }
  return Status::ok;
}

}  // namespace vandrel
