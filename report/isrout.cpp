// Text output of reported sets: the buffered writer, the line of a set (header, item names,
// information part, newline), the formatting of integers and numbers, and the fast path that
// writes a set with all its perfect-extension combinations without the per-set checks.
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data/tract.h"
#include "report/report.h"
#include "spectrum/patspec.h"
#include "util/arrays.h"
#include "util/mem.h"
#include "util/sigint.h"

namespace {

// pows[i] = 10^(i-2): the decades an exponent-form number is scaled by.
constexpr double pows[36] = {1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,
                             1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24,
                             1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31, 1e32, 1e33};
constexpr double DBL_MINNORM = 2.2250738585072014e-308;
constexpr double DBL_LARGEST = 1.7976931348623157e308;
constexpr int FASTPREC = 11;  // largest precision formatted by the digit loop below

// Writes the filled part of the buffer to the file and restarts filling at its start.
void flush(ItemSetReporter *isr) {
  if (isr->next > isr->buf) std::fwrite(isr->buf, 1, static_cast<size_t>(isr->next - isr->buf), isr->file);
  isr->next = isr->buf;
}

inline void put(ItemSetReporter *isr, char c) {
  if (isr->next >= isr->end) flush(isr);
  *isr->next++ = c;
}

void put(ItemSetReporter *isr, const char *s, size_t n) {
  while (n > 0) {
    if (isr->next >= isr->end) flush(isr);
    size_t m = static_cast<size_t>(isr->end - isr->next);
    if (m > n) m = n;
    std::memcpy(isr->next, s, m);
    isr->next += m;
    s += m;
    n -= m;
  }
}

// Writes the decimal digits of u to the end of a buffer; returns the first digit's position.
char *utoa(uint64_t u, char *end) {
  do *--end = static_cast<char>('0' + u % 10); while ((u /= 10) != 0);
  return end;
}

// Formats x (finite, >= 0) with ip = its integer part and the given number of fraction digits
// into out: digits produced by repeated multiplication, the last one rounded half to even,
// carries running into the integer part, trailing zeros and a bare point dropped. Returns the
// length, or -1 when the integer part (after rounding) has more than maxint digits.
int mantout(char *out, double x, int fdigits, int maxint) {
  double ipd = std::floor(x);
  auto ip = static_cast<uint64_t>(ipd);
  double frac = x - ipd;
  char f[2 * ISR_PRECMAX + 4];
  for (int i = 0; i < fdigits; ++i) {
    frac *= 10;
    double d = std::floor(frac);
    f[i] = static_cast<char>('0' + static_cast<int>(d));
    frac -= d;
  }
  int last = fdigits > 0 ? f[fdigits - 1] - '0' : static_cast<int>(ip % 10);
  if (frac > 0.5 || (frac == 0.5 && (last & 1))) {
    int i = fdigits - 1;
    for (; i >= 0 && f[i] == '9'; --i) f[i] = '0';
    if (i >= 0) f[i] += 1;
    else ip += 1;
  }
  char tmp[24];
  char *e = tmp + sizeof tmp;
  char *b = utoa(ip, e);
  int nint = (ip == 0) ? 0 : static_cast<int>(e - b);
  if (nint > maxint) return -1;
  int n = static_cast<int>(e - b);
  std::memcpy(out, b, static_cast<size_t>(n));
  int k = fdigits;
  while (k > 0 && f[k - 1] == '0') --k;
  if (k > 0) {
    out[n++] = '.';
    std::memcpy(out + n, f, static_cast<size_t>(k));
    n += k;
  }
  return n;
}

// Exponent form of x (finite, > 0) with prec significant digits into out; returns the length.
int expout(char *out, double x, int prec) {
  int e = 0;
  while (x >= 1e32) { x /= 1e32; e += 32; }
  while (x < 1) { x *= 1e32; e -= 32; }
  size_t i = dbl_bisect(x, pows, 36);
  if (i >= 36 || pows[i] != x) i -= 1;  // pows[i] <= x < pows[i+1]
  x /= pows[i];
  e += static_cast<int>(i) - 2;
  if (x < 1) { x *= 10; e -= 1; }  // the division may land just outside [1, 10)
  if (x >= 10) { x /= 10; e += 1; }
  int n = mantout(out, x, prec - 1, 2);
  if (n == 2) {  // rounded up to 10: the mantissa is 1 of the next decade
    n = 1;
    out[0] = '1';
    e += 1;
  }
  out[n++] = 'e';
  out[n++] = (e < 0) ? '-' : '+';
  unsigned a = static_cast<unsigned>(e < 0 ? -e : e);
  if (a < 10) out[n++] = '0';
  char tmp[12];
  char *end = tmp + sizeof tmp;
  char *b = utoa(a, end);
  std::memcpy(out + n, b, static_cast<size_t>(end - b));
  return n + static_cast<int>(end - b);
}

// Appends the names of items[written..count-1] to the line, each after the separator.
void extend(ItemSetReporter *isr) {
  assert(isr->line && "isr_setup must follow the text output settings");
  size_t seplen = std::strlen(isr->separator);
  for (int k = isr->written; k < isr->count; ++k) {
    char *p = isr->linepos[k];
    if (k > 0) {
      std::memcpy(p, isr->separator, seplen);
      p += seplen;
    }
    const char *name = isr->names[isr->items[k]];
    size_t len = std::strlen(name);
    std::memcpy(p, name, len);
    isr->linepos[k + 1] = p + len;
  }
  isr->written = isr->count;
}

// Counts the current set and writes its line with the prepared support suffix.
void fastset(ItemSetReporter *isr, int s) {
  int n = isr->count;
  isr->sizecounts[n] = psp_satadd(isr->sizecounts[n], 1);  // saturating as every count
  isr->reported = psp_satadd(isr->reported, 1);
  if (isr->spectrum) psp_incfrq(isr->spectrum, n, s, 1);  // a failure sets its error flag
  extend(isr);
  put(isr, isr->line, static_cast<size_t>(isr->linepos[n] - isr->line));
  put(isr, isr->sinfo, static_cast<size_t>(isr->sulen));
}

// The combination walk of the fast path: the sets with extensions before the set itself, in the
// order of the per-set walk. Stops when the abort flag is raised.
void fastwalk(ItemSetReporter *isr, const int *P, int r, int s) {
  if (sig_aborted()) return;  // 2^r lines may be due: stop writing, the search unwinds
  for (int j = r - 1; j >= 0; --j) {
    isr->items[isr->count++] = P[j];
    fastwalk(isr, P, j, s);
    if (--isr->count < isr->written) isr->written = isr->count;
  }
  fastset(isr, s);
}

}  // namespace

void isr_settext(ItemSetReporter *isr, const char *header, const char *sep, const char *imp,
                 const char *info) {
  if (header) isr->header = header;
  if (sep) isr->separator = sep;
  if (imp) isr->implication = imp;
  if (info) isr->infofmt = info;
}

int isr_setnames(ItemSetReporter *isr) {
  const ItemBase *base = isr->base;
  int n = ib_cnt(base);
  bool fixed = (base->mode & IB_FIXNAMES) != 0;
  char num[24];
  // The text of item i: its string name, or a number in num.
  auto text = [&](int i) -> const char * {
    if (!fixed) return static_cast<const char *>(ib_name(base, i));
    int v = i;
    if (base->mode & IB_INTNAMES) std::memcpy(&v, ib_name(base, i), sizeof v);
    std::snprintf(num, sizeof num, "%d", v);
    return num;
  };
  size_t sum = 0;
  for (int i = 0; i < n; ++i) sum += std::strlen(text(i)) + 1;
  auto *buf = static_cast<char *>(mem_malloc(sum > 0 ? sum : 1));
  if (!buf) return -1;
  mem_free(isr->namebuf);
  isr->namebuf = buf;
  isr->namemax = isr->namesum = 0;
  for (int i = 0; i < n; ++i) {
    const char *t = text(i);
    size_t len = std::strlen(t);
    std::memcpy(buf, t, len + 1);
    isr->names[i] = buf;
    buf += len + 1;
    if (len > isr->namemax) isr->namemax = len;
    isr->namesum += len;
  }
  mem_free(isr->line);  // sized for the old names: isr_setup builds a new one
  isr->line = nullptr;
  return 0;
}

int isr_open(ItemSetReporter *isr, FILE *file, const char *name) {
  assert(!isr->file && "a text output file is already open");
  if (!isr->namebuf && isr_setnames(isr) < 0) return -1;
  if (!isr->buf) {
    isr->buf = static_cast<char *>(mem_malloc(ISR_BUFSIZE));
    if (!isr->buf) return -1;
    isr->end = isr->buf + ISR_BUFSIZE;
  }
  isr->next = isr->buf;
  if (!file) {
    if (!name || std::strcmp(name, "-") == 0) {
      file = stdout;
      name = "<stdout>";
    } else if (!(file = std::fopen(name, "w"))) {
      return -2;
    }
  }
  isr->file = file;
  isr->name = name ? name : "<stream>";
  return 0;
}

int isr_intout(ItemSetReporter *isr, int64_t n) {
  if (isr->ints && n >= isr->intlo && n <= isr->inthi) {
    const char *s = isr->ints[n - isr->intlo];
    size_t len = std::strlen(s);
    put(isr, s, len);
    return static_cast<int>(len);
  }
  char tmp[24];
  char *end = tmp + sizeof tmp;
  // The magnitude in unsigned arithmetic: the most negative value has no positive twin.
  uint64_t u = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
  char *b = utoa(u, end);
  if (n < 0) *--b = '-';
  put(isr, b, static_cast<size_t>(end - b));
  return static_cast<int>(end - b);
}

int isr_numout(ItemSetReporter *isr, int prec, double x) {
  char out[2 * ISR_PRECMAX + 40];
  int n = 0;
  if (std::isnan(x)) {
    put(isr, "nan", 3);
    return 3;
  }
  if (x < 0) {
    out[n++] = '-';
    x = -x;
  }
  if (prec > ISR_PRECMAX) prec = ISR_PRECMAX;
  if (prec < 1) prec = 1;  // no digit at all cannot show a number (as %g reads precision 0)
  if (x > DBL_LARGEST) {
    std::memcpy(out + n, "inf", 3);
    n += 3;
  } else if (x < DBL_MINNORM) {
    out[n++] = '0';
  } else if (prec > FASTPREC) {
    n += std::snprintf(out + n, sizeof out - static_cast<size_t>(n), "%.*g", prec, x);
  } else if (x >= pows[prec + 2] || x < 0.001) {
    n += expout(out + n, x, prec);
  } else {
    // Fixed form: below 1 the leading zeros of the fraction are not significant.
    int fdigits = prec;
    if (x >= 1) {
      for (auto ip = static_cast<uint64_t>(x); ip > 0; ip /= 10) --fdigits;
    } else {
      for (double t = x; t < 0.1; t *= 10) ++fdigits;
    }
    if (fdigits < 0) fdigits = 0;
    int m = mantout(out + n, x, fdigits, prec);
    n += (m >= 0) ? m : expout(out + n, x, prec);
  }
  put(isr, out, static_cast<size_t>(n));
  return n;
}

int isr_sinfo(ItemSetReporter *isr, int supp, double wgt, double eval) {
  if (!isr->file) return 0;
  double base = (isr->supports[0] > 0) ? isr->supports[0] : 1;
  double wbase = (isr->weights[0] > 0) ? isr->weights[0] : 1;
  int n = 0;
  for (const char *s = isr->infofmt; *s;) {
    if (*s != '%') {
      put(isr, *s++);
      n += 1;
      continue;
    }
    const char *start = s++;
    int prec = 0, nd = 0;
    for (; nd < 2 && *s >= '0' && *s <= '9'; ++nd) prec = prec * 10 + (*s++ - '0');
    if (!*s) {  // a '%' (with digits) at the very end stays as it is
      put(isr, start, static_cast<size_t>(s - start));
      n += static_cast<int>(s - start);
      break;
    }
    prec = (nd == 0) ? ISR_PRECDEF : (prec > ISR_PRECMAX ? ISR_PRECMAX : prec);
    switch (*s++) {
      case '%': put(isr, '%'); n += 1; break;
      case 'i': n += isr_intout(isr, isr->count); break;
      case 'a':
      case 'd': n += isr_intout(isr, supp); break;  // %d: the support, as the fast path reads it
      case 'q':
      case 'Q': n += isr_intout(isr, static_cast<int64_t>(base)); break;
      case 's':
      case 'x': n += isr_numout(isr, prec, supp / base); break;
      case 'S':
      case 'X': n += isr_numout(isr, prec, 100.0 * supp / base); break;
      case 'w': n += isr_numout(isr, prec, wgt); break;
      case 'W': n += isr_numout(isr, prec, 100.0 * wgt); break;
      case 'r': n += isr_numout(isr, prec, wgt / wbase); break;
      case 'R': n += isr_numout(isr, prec, 100.0 * wgt / wbase); break;
      case 'z': n += isr_numout(isr, prec, base * wgt); break;
      case 'e':
      case 'p': n += isr_numout(isr, prec, eval); break;
      case 'E':
      case 'P': n += isr_numout(isr, prec, 100.0 * eval); break;
      default:
        put(isr, start, static_cast<size_t>(s - start));
        n += static_cast<int>(s - start);
    }
  }
  return n;
}

void isr_putsln(ItemSetReporter *isr) {
  int n = isr->count;
  extend(isr);
  put(isr, isr->line, static_cast<size_t>(isr->linepos[n] - isr->line));
  isr_sinfo(isr, isr->supports[n], isr->weights[n], isr->evalres);
  put(isr, '\n');
}

void isr_putiset(ItemSetReporter *isr, const int *items, int n, int supp, double wgt,
                 double eval) {
  put(isr, isr->header, std::strlen(isr->header));
  size_t seplen = std::strlen(isr->separator);
  for (int i = 0; i < n; ++i) {
    if (i > 0) put(isr, isr->separator, seplen);
    const char *name = isr->names[items[i]];
    put(isr, name, std::strlen(name));
  }
  int count = isr->count;  // %i reads the size of this set
  isr->count = n;
  isr_sinfo(isr, supp, wgt, eval);
  isr->count = count;
  put(isr, '\n');
}

void isr_fastout(ItemSetReporter *isr, int k) {
  int n = isr->count;
  int s = isr->supports[n];
  isr->sulen = std::snprintf(isr->sinfo, sizeof isr->sinfo, " (%d)\n", s);
  if (!(isr->mode & ISR_CLOSUREONLY)) {
    fastwalk(isr, isr->pextop, k, s);
    return;
  }
  for (int i = 0; i < k; ++i) isr->items[n + i] = isr->items[-1 - i];  // oldest first
  isr->count = n + k;
  fastset(isr, s);
  isr->count = n;
  if (isr->written > n) isr->written = n;
}
