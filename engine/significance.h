// Which mined patterns chance does not explain: Monte-Carlo p-values from the largest support
// per pattern size over surrogate data, a correction over the sizes tested, the reduction of
// patterns that another significant pattern explains, the occurrences behind a support, and
// warnings for settings that look wrong for the data.
#pragma once
#include <cstdint>

#include "engine/api.h"

namespace vandrel {

// ---------------------------------------------------------------- the test
//
// Null hypothesis of size z: the data are exchangeable with the surrogates as far as patterns
// of z items go. The statistic of size z is the largest support of a size-z pattern; over n
// surrogates, exceed(z, c) of them show a size-z pattern with support >= c, and the p-value of
// a signature (z, c) is p(z, c) = (1 + exceed(z, c)) / (1 + n): never 0, and under the null
// P(p(z, c_max) <= a) <= a for every a. Every signature (z, c) with c at or below the data's
// largest support is tested through that one statistic, so the error over all supports and all
// patterns of one size is controlled by the test of that size alone: a size is one test, and a
// correction is needed only over the sizes tested, not over every (size, support) pair.
//
// Sizes tested: m = the sizes from the smallest mined size up to the largest size that a
// pattern of the data or of any surrogate has (within the mined sizes). A size without a
// pattern anywhere has no statistic and cannot be rejected.
//
// After the correction, size z has a level a_z; a pattern of size z and support c is
// significant when p(z, c) <= a_z.

// How the per-size tests are combined into one decision.
//   holm: step-down over the sizes by ascending p-value; the size of rank r (from 1) is tested
//     at alpha / (m - r + 1) until the first that fails. Controls the family-wise error rate
//     (the chance of any false pattern) at alpha, and rejects at least what Bonferroni does.
//   bonferroni: every size at alpha / m. Controls the family-wise error rate.
//   benjamini_hochberg: with k the largest rank whose p-value is <= k alpha / m, the sizes of
//     ranks 1..k are rejected, all sizes at level k alpha / m (alpha / m when k = 0). Controls
//     the expected share of false sizes among the rejected ones (independent or positively
//     dependent tests), not the family-wise rate.
enum class Correction { holm, bonferroni, benjamini_hochberg };

// Returns the name of c ("holm", "bonferroni", "benjamini-hochberg").
const char *name_of(Correction c);
// Decodes "holm", "bonferroni", "benjamini-hochberg" (also "benjamini_hochberg", "bh") into
// *out; returns false, leaving *out alone, for any other name.
bool parse_correction(const char *name, Correction *out);

// The chance side of a test: exceed(data, z, c) = how many of the n surrogates showed at least
// one pattern of size z with support >= c (for c >= min_support and zlo <= z <= zhi).
struct ChanceSide {
  int64_t n;                                          // number of surrogates
  int min_support;                                    // the surrogates' minimum support
  int zlo;                                            // smallest size mined
  int zhi;                                            // largest size mined; 0 = no limit
  int64_t (*exceed)(const void *data, int z, int c);  // the count, see above
  const void *data;                                   // handed to exceed
};

// Whether the surrogates were mined for patterns of size z.
bool covered(const ChanceSide &chance, int z);
// Returns p(z, c) = (1 + exceed(z, c)) / (1 + n). A signature the surrogates cannot judge
// (size not covered, or c below their minimum support, where exceed is unknown) gets 1.
double p_value(const ChanceSide &chance, int z, int c);

// Applies the correction to the per-size p-values p[0..m): level[i] receives the level of size
// i and rejected[i] whether size i is rejected (p[i] <= level[i]; for benjamini_hochberg the
// ranks 1..k). Ties in p are ranked by index. Returns the number of sizes rejected. A size not
// rejected gets the level it failed at (holm: alpha / (m - k) with k sizes rejected). Allocates
// nothing. m = 0 returns 0.
int correct(const double *p, int m, double alpha, Correction c, double *level, bool *rejected);

// Returns the smallest number of surrogates whose smallest p-value 1 / (1 + n) reaches the
// smallest level alpha / m of any of the corrections over m sizes (m >= 1, 0 < alpha <= 1).
// With fewer, no pattern can be significant whatever the data, and the test says so.
int64_t surrogates_needed(int m, double alpha);

// ---------------------------------------------------------------- reduction
//
// A significant pattern may be explained by another significant pattern. For two significant
// patterns A and B with A a proper subpattern of B (subset for sets; for ordered patterns a
// subsequence: B's items with some left out, order kept), and an overlap allowance h >= 0
// (occurrences that the greedy counts of A and B may pair up differently):
//   - A is explained by B unless (|A|, supp(A) - supp(B) + h) is still significant: the
//     occurrences of A outside those of B must on their own beat chance for A's size.
//   - B is explained by A unless (|B| - |A| + 1, supp(B) - h) is still significant: B's
//     occurrences must beat chance as coincidences of its |B| - |A| extra items with the
//     occurrences of A taken as one more item.
// Patterns that overlap without nesting (sharing k >= 2 items: the common items of sets, the
// longest common subsequence of ordered patterns) are judged by the second test on the shared
// part: B, with supp(B) <= supp(A), is explained by A unless (|B| - k + 1, supp(B) - h) is still
// significant (a part of A that joined chance events of other trains a few times).
// "Still significant" means p(z, c) <= the level of size z (the strictest level alpha / m for a
// size not tested). A size the surrogates were not mined for cannot judge: that pair explains
// nothing. A support below the surrogates' minimum support counts as explained by chance.
// Every pair of significant patterns is judged on its own (the result does not depend on the
// order of the patterns). When two patterns explain each other, the one with the larger p-value
// goes (on a tie: of nested patterns the subpattern, whose occurrences the superpattern
// carries; of overlapping ones the smaller, then the later). A pattern explained by any other is
// removed; recorded as the one that explains it is a superpattern before a subpattern before an
// overlapping pattern, then the one closest in size, then the first.

// What the reduction decided about a pattern.
enum class Verdict {
  kept,                   // significant and explained by no other significant pattern
  explained_by_superpattern,  // a significant superpattern carries its excess occurrences
  explained_by_subpattern,    // a significant subpattern plus chance coincidences explain it
  explained_by_overlap,       // a part it shares with a pattern of more occurrences, plus chance
};

// Returns the name of v ("kept", "explained-by-superpattern", "explained-by-subpattern",
// "explained-by-overlap").
const char *name_of(Verdict v);

// One significant pattern before and after the reduction.
struct Candidate {
  const int *items;  // items: ascending for sets, in time order for ordered patterns
  int size;          // number of items
  int support;       // its support in the data
  double pvalue;     // p(size, support)
  Verdict verdict;   // set by reduce
  int by;            // index of the pattern that explains it; -1 when kept
};

// The levels the reduction judges signatures at: level[z] for z < nlevel (0 for a size not
// tested), strict for every other size.
struct SizeLevels {
  const double *level;
  int nlevel;
  double strict;
};

// Decides verdict and by of pats[0..n) by the rule above, with ordered selecting the
// subsequence relation. Allocates nothing; quadratic in n.
void reduce(Candidate *pats, int n, bool ordered, const ChanceSide &chance,
            const SizeLevels &levels, int overlap);

// ---------------------------------------------------------------- occurrences

// The occurrences that the support of a pattern counts, found by the same greedy scan: trains
// times[k][0..lens[k]) ascending, in pattern order (ascending items for sets, time order for
// ordered patterns; an item repeated in a sequence pattern stands at every position it holds).
// Writes up to cap occurrences to out, each as n event times in the order of the positions,
// and returns the number of occurrences (the support), which may exceed cap (out may be null
// with cap 0 to count). A negative width w means window |w| with occurrences disjoint in time.
// work is scratch room for n ints. For n = 1 every event is an occurrence.
int occurrences(const double *const *times, const int *lens, int n, bool ordered, double width,
                int *work, double *out, int cap);

// ---------------------------------------------------------------- settings

// One warning about the settings, as a sentence.
struct Warning {
  char text[240];
};

// Writes to out (room for cap) warnings about a width and jitter that look wrong for the trains
// times[i][0..lens[i]) (ascending): a width larger than most intervals between successive
// events of a train (a width in the wrong unit), a width spanning the whole recording, a jitter
// (the surrogates' time scale; NaN: not used) below the width. Returns the number of warnings
// found (may exceed cap), or -1 when memory is exhausted.
int setting_warnings(const double *const *times, const int *lens, int n, double width,
                     double jitter, Warning *out, int cap);

// ---------------------------------------------------------------- the pipeline
//
// significance() answers "which of these patterns does chance not explain?" in one call: it
// counts the data's spectrum, runs the surrogates (unless a chance result is given), tests every
// size through its largest support, applies the correction, keeps the significant patterns,
// reduces them, and collects their occurrences and the setting warnings.

// Settings of a significance test.
struct SignificanceParams {
  SurrogateParams surrogates;                // the mining options (surrogates.mine) and the run
  double alpha = 0.05;                       // level of the whole test, 0 < alpha < 1
  Correction correction = Correction::holm;  // combination of the sizes' tests
  bool reduce = true;                        // remove patterns another significant one explains
  int overlap = 2;                           // the reduction's overlap allowance h, >= 0
  bool occurrences = false;                  // collect every significant pattern's occurrences
};

// One significant pattern.
struct SigPattern {
  const int *items;          // trains: ascending for sets, in time order for ordered patterns
  int size;                  // number of items
  int support;               // support in the data
  double pvalue;             // p(size, support)
  double level;              // the level its size was tested at
  Verdict verdict;           // kept, or why the reduction removed it (kept without reduction)
  int by;                    // the pattern that explains it (index into patterns); -1 if kept
  const double *occurrences; // with params.occurrences: support rows of size event times
};

// The test of one size.
struct SigSize {
  int size;
  int max_support;  // largest support of a size-size pattern in the data; 0: none
  int64_t exceed;   // surrogates with a pattern of this size and at least that support
  double pvalue;    // p(size, max_support); 1 when the data have none
  double level;     // level after the correction
  bool rejected;    // whether the size has significant patterns
};

// The result of a significance test. Everything it points to belongs to it.
struct Significance {
  SignificanceParams params;  // as used: seed, jitter and window resolved, border copied
  uint64_t seed;              // the surrogates' seed
  int64_t surrogates;         // number of surrogates behind the p-values
  int64_t needed;             // surrogates needed for the sizes tested at alpha
  SigSize *sizes;             // the sizes tested, ascending
  int nsizes;
  SigPattern *patterns;       // significant patterns by size, descending support, items
  int npatterns;
  Warning *warnings;          // settings that look wrong for the data
  int nwarnings;
  Spectrum *spectrum;         // the data's pattern spectrum
  Chance *chance;             // the surrogates' result (owned only when the call ran it)
  bool owns_chance;
};

// Runs the test on trains t. chance: a surrogate result to test against (it must have been
// made with the same mining options; it is not copied and must outlive the result), or null to
// run params.surrogates. Returns ok with *out set; bad_argument for settings, a chance result
// made with other mining options, or too few surrogates for the sizes tested (the message says
// how many are needed); no_memory; aborted (nothing returned).
Status significance(const Trains *t, const SignificanceParams &params, const Chance *chance,
                    Door d, Significance **out, Error *err);
// Releases a result (and the chance result it ran); null is ignored.
void significance_delete(Significance *s);

}  // namespace vandrel
