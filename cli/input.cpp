// Reading spike-time files: a growing buffer of the file cut into lines in place, a look-ahead
// over the first lines to tell the two layouts apart, every time checked to be a finite decimal
// number, every label used for one train only, control bytes refused.
#include "cli/input.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/api.h"

namespace cli {

Failure no_memory() { return Failure(EXIT_NOMEM, "not enough memory"); }

Input::~Input() { vandrel::trains_delete(trains); }

Input::Input(Input &&o) noexcept
    : trains(o.trains), names(std::move(o.names)), layout(o.layout), events(o.events) {
  o.trains = nullptr;
}

namespace {

constexpr size_t LOOKAHEAD = 1000;  // data lines inspected to detect the layout
constexpr size_t CHUNK = 1 << 16;   // least room for one read from the file
constexpr size_t SHOWN = 40;        // characters of a field echoed in a message

bool is_sep(char c) { return c == ' ' || c == '\t' || c == ','; }

// Bytes no field may hold: the C0 controls but the tab, and DEL.
bool is_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7f; }

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool is_comment(std::string_view s) {
  s = trim(s);
  return !s.empty() && s[0] == '#';
}

// The first control byte of s, or s.size().
size_t find_control(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && !is_control(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

// Length of the well-formed UTF-8 sequence of two to four bytes at s[i] that encodes a
// printable character (not a C1 control), or 0.
size_t utf8_len(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  uint32_t cp = c & (0x7fu >> n);
  for (size_t k = 1; k < n; ++k) {
    auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (d & 0x3f);
  }
  bool overlong = (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
  if (overlong || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp < 0xa0) return 0;
  return n;
}

// s as it may appear in a one-line message: printable ASCII and well-formed UTF-8 as they are,
// every other byte as \xNN, in quoted text also '"' and '\' behind a backslash; more than
// limit characters (0: no limit) are cut to limit and "...".
std::string shown(std::string_view s, size_t limit, bool quoted) {
  std::string out;
  size_t i = 0;
  for (size_t chars = 0; i < s.size(); ++chars) {
    if (limit && chars == limit) {
      out += "...";
      break;
    }
    auto c = static_cast<unsigned char>(s[i]);
    size_t n;
    if (quoted && (c == '"' || c == '\\')) {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
      ++i;
    } else if ((n = utf8_len(s, i)) > 0) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
      ++i;
    }
  }
  return out;
}

// A field in double quotes for a message.
std::string quote(std::string_view f) { return "\"" + shown(f, SHOWN, true) + "\""; }

// The next field of s from position i on (i moves past it); false when only separators remain.
bool next_field(std::string_view s, size_t &i, std::string_view &f) {
  while (i < s.size() && is_sep(s[i])) ++i;
  if (i == s.size()) return false;
  size_t b = i;
  while (i < s.size() && !is_sep(s[i])) ++i;
  f = s.substr(b, i - b);
  return true;
}

size_t count_fields(std::string_view s) {
  size_t i = 0, n = 0;
  std::string_view f;
  while (next_field(s, i, f)) ++n;
  return n;
}

enum class Num { Ok, NotNumber, NotFinite, Nothing };

// The classification of a field that std::from_chars did not read whole as a finite number:
// strtod over the field (which accepts a leading '+' and tells a field that starts like no
// number), then the decimal-only and finiteness checks.
Num parse_slow(std::string_view f, double &x) {
  if (find_control(f) < f.size()) return Num::NotNumber;
  char tmp[64];
  std::string big;
  const char *s;
  if (f.size() < sizeof tmp) {
    std::memcpy(tmp, f.data(), f.size());
    tmp[f.size()] = '\0';
    s = tmp;
  } else {
    big.assign(f);
    s = big.c_str();
  }
  char *end;
  errno = 0;
  x = std::strtod(s, &end);
  if (end == s) return Num::Nothing;
  if (*end != '\0') return Num::NotNumber;
  if (!std::isfinite(x) || (errno == ERANGE && std::fabs(x) > 1)) return Num::NotFinite;
  for (const char *p = s; *p; ++p)  // decimal only: no hexadecimal forms
    if (!std::strchr("0123456789+-.eE", *p)) return Num::NotNumber;
  return Num::Ok;
}

// Reads a decimal number that fills the whole field. Nothing: not even a prefix reads as one.
// Whatever std::from_chars reads whole and finite, strtod reads to the same value.
Num parse_number(std::string_view f, double &x) {
  const char *e = f.data() + f.size();
  auto r = std::from_chars(f.data(), e, x);
  if (r.ec == std::errc() && r.ptr == e && std::isfinite(x)) return Num::Ok;
  return parse_slow(f, x);
}

// The lines of a file, cut in place from a buffer that holds the unread rest of the current
// line and grows to the longest line; the first lines can be looked at before they are read.
class Reader {
public:
  Reader(std::FILE *f, const std::string &name) : f_(f), name_(shown(name, 0, false)) {}
  ~Reader() { std::free(buf_); }
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  // The file's name as messages show it.
  const std::string &name() const { return name_; }

  // The next line without its line end, valid until the next call, and its number; false at
  // the end of the file.
  bool next(std::string_view &line, long &no) {
    size_t off = 0;
    if (!line_at(off, line)) return false;
    beg_ += off;
    no = ++lineno_;
    return true;
  }
  // The first lines up to n data lines (all of a shorter file), valid until next() is called;
  // next() returns them again.
  std::vector<std::string_view> peek(size_t n) {
    std::vector<std::pair<size_t, size_t>> spans;  // offsets stay valid while the buffer grows
    size_t off = 0, data = 0;
    std::string_view l;
    while (data < n && line_at(off, l)) {
      spans.emplace_back(static_cast<size_t>(l.data() - (buf_ + beg_)), l.size());
      data += !is_comment(l);
    }
    std::vector<std::string_view> lines;
    lines.reserve(spans.size());
    for (auto [b, len] : spans) lines.emplace_back(buf_ + beg_ + b, len);
    return lines;
  }
  // A failure naming this file and the line.
  Failure bad(long no, const std::string &msg) const {
    return Failure(EXIT_BAD, name_ + ":" + std::to_string(no) + ": " + msg);
  }

private:
  // The line that starts off bytes into the unconsumed data, reading on as needed; off moves
  // past its line end. A carriage return before the line end is not part of the line.
  bool line_at(size_t &off, std::string_view &line) {
    size_t scan = off;
    for (;;) {
      size_t have = end_ - beg_;
      const char *base = buf_ + beg_;
      if (scan < have) {
        if (auto *nl = static_cast<const char *>(std::memchr(base + scan, '\n', have - scan))) {
          size_t e = static_cast<size_t>(nl - base);
          line = cut(base + off, e - off);
          off = e + 1;
          return true;
        }
      }
      if (eof_) {
        if (off >= have) return false;
        line = cut(base + off, have - off);
        off = have;
        return true;
      }
      scan = have;
      fill();
    }
  }
  static std::string_view cut(const char *p, size_t n) {
    if (n > 0 && p[n - 1] == '\r') --n;
    return {p, n};
  }
  // Moves the unconsumed data to the front, makes room and reads as much as fits.
  void fill() {
    if (vandrel::abort_raised()) throw Failure(EXIT_INTERRUPTED, "interrupted");
    if (beg_ > 0) {
      std::memmove(buf_, buf_ + beg_, end_ - beg_);
      end_ -= beg_;
      beg_ = 0;
    }
    if (cap_ - end_ < CHUNK / 2) {
      size_t cap = cap_ < CHUNK ? CHUNK : 2 * cap_;
      auto *b = static_cast<char *>(std::realloc(buf_, cap));
      if (!b) throw no_memory();
      buf_ = b;
      cap_ = cap;
    }
    for (;;) {
      size_t want = cap_ - end_;
      errno = 0;
      size_t n = std::fread(buf_ + end_, 1, want, f_);
      end_ += n;
      // SIGINT while the read waits for more input (a pipe, a terminal) cuts it short.
      if (vandrel::abort_raised()) throw Failure(EXIT_INTERRUPTED, "interrupted");
      if (std::ferror(f_)) {
        if (errno != EINTR) throw Failure(EXIT_BAD, name_ + ": cannot read: " + std::strerror(errno));
        std::clearerr(f_);
        if (n == 0) continue;
      } else if (n < want) {
        eof_ = true;
      }
      return;
    }
  }

  std::FILE *f_;
  std::string name_;
  char *buf_ = nullptr;
  size_t cap_ = 0, beg_ = 0, end_ = 0;  // buffer room; unconsumed data in [beg_, end_)
  bool eof_ = false;
  long lineno_ = 0;
};

// Whether the first lines look like two columns, label and time, one event per line: every
// data line has exactly two fields and no colon, and a label repeats, a label is not a number
// or the first line is a column header. Blank lines tell nothing (an empty train, or a gap).
Layout detect(Reader &in) {
  std::vector<std::string_view> lines = in.peek(LOOKAHEAD);
  std::unordered_set<std::string_view> labels;
  bool first = true, header = false, repeat = false, word = false;
  size_t data = 0;
  double x;
  for (std::string_view l : lines) {
    if (is_comment(l) || trim(l).empty()) continue;
    if (l.find(':') != std::string_view::npos) return Layout::Trains;
    size_t i = 0;
    std::string_view label, time, more;
    if (!next_field(l, i, label) || !next_field(l, i, time) || next_field(l, i, more))
      return Layout::Trains;
    if (first && parse_number(time, x) == Num::Nothing) {
      header = true;
    } else {
      ++data;
      repeat |= !labels.insert(label).second;
      word |= parse_number(label, x) != Num::Ok;
    }
    first = false;
  }
  return data > 0 && (repeat || word || header) ? Layout::Events : Layout::Trains;
}

// The trains being read, in the engine from the start, with their names and the train of
// every name. Times reach the engine in batches: a run of times of one train is buffered.
struct Building {
  vandrel::Trains *trains = nullptr;
  std::vector<std::string> names;
  std::vector<long> counts;  // events of every train so far
  std::unordered_map<std::string, int> ids;
  std::vector<double> buf;   // times of train pending, not yet handed over
  int pending = -1;

  Building() {
    if (!(trains = vandrel::trains_new())) throw no_memory();
    buf.reserve(BATCH);
  }
  ~Building() { vandrel::trains_delete(trains); }
  Building(const Building &) = delete;
  Building &operator=(const Building &) = delete;

  // Adds an empty train of this name; returns its number.
  int add(const std::string &name) {
    int id = static_cast<int>(names.size());
    names.push_back(name);
    counts.push_back(0);
    ids.emplace(name, id);
    static const double none = 0;  // no times, but a valid address for the copy of none
    hand(id, &none, 0);
    return id;
  }
  // Appends x to train id; fails when it would hold more events than a train can.
  void append(const Reader &in, long no, int id, double x, std::string_view name) {
    long &n = counts[static_cast<size_t>(id)];
    if (n >= INT_MAX - 1)
      throw in.bad(no, name.empty() ? "too many events" : "too many events for " + quote(name));
    ++n;
    if (id != pending || buf.size() == BATCH) flush();
    pending = id;
    buf.push_back(x);
  }
  void flush() {
    if (!buf.empty()) hand(pending, buf.data(), static_cast<int>(buf.size()));
    buf.clear();
  }

private:
  static constexpr size_t BATCH = 4096;
  // The times were checked and counted: only memory can fail.
  void hand(int id, const double *t, int n) {
    vandrel::Error err;
    if (vandrel::trains_append(trains, id, t, n, vandrel::Door::command, &err) !=
        vandrel::Status::ok)
      throw no_memory();
  }
};

// Label order: numbers by value first, then the other labels as text. Trains are numbered in
// this order whatever the layout, so that the same data read from either layout are the same
// trains in the same order (and a seed gives the same surrogates).
bool label_before(const std::string &a, const std::string &b) {
  double x, y;
  bool na = parse_number(a, x) == Num::Ok, nb = parse_number(b, y) == Num::Ok;
  if (na != nb) return na;
  if (na && x != y) return x < y;
  return a < b;
}

// Hands the trains read over to the caller, numbered in label order.
void finish(Building &b, Input &res) {
  b.flush();
  std::vector<int> order(b.names.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](int i, int j) { return label_before(b.names[i], b.names[j]); });
  vandrel::Error err;
  if (vandrel::trains_reorder(b.trains, order.data(), vandrel::Door::command, &err) !=
      vandrel::Status::ok)
    throw no_memory();
  for (int i : order) res.names.push_back(std::move(b.names[static_cast<size_t>(i)]));
  res.trains = b.trains;
  b.trains = nullptr;
}

// The time in a field that std::from_chars did not read whole as a finite number, or the
// failure that names it.
double parse_time(const Reader &in, long no, std::string_view f) {
  double x;
  switch (parse_slow(f, x)) {
    case Num::Ok: return x;
    case Num::NotFinite: throw in.bad(no, quote(f) + " is not a finite number");
    default: break;
  }
  size_t c = find_control(f);
  if (c < f.size()) throw in.bad(no, "control byte " + shown(f.substr(c, 1), 0, false) + " in " + quote(f));
  throw in.bad(no, quote(f) + " is not a number");
}

// Refuses a label that holds a control byte.
void check_label(const Reader &in, long no, std::string_view label) {
  size_t c = find_control(label);
  if (c < label.size())
    throw in.bad(no, "control byte " + shown(label.substr(c, 1), 0, false) + " in label " + quote(label));
}

// The time of a field: std::from_chars for what it reads whole, the slow path for the rest.
inline double read_time(const Reader &in, long no, std::string_view f) {
  double x;
  const char *e = f.data() + f.size();
  auto r = std::from_chars(f.data(), e, x);
  if (r.ec == std::errc() && r.ptr == e && std::isfinite(x)) return x;
  return parse_time(in, no, f);
}

// One train per line: "[label:] t1 t2 ...". Unlabelled trains are named by their number.
void read_trains(Reader &in, Building &b, Input &res) {
  std::unordered_map<std::string, long> used;  // name -> line that named it
  std::string name;
  long number = 0, no;
  std::string_view line;
  while (in.next(line, no)) {
    if (is_comment(line)) continue;
    std::string_view rest = line;
    size_t colon = rest.find(':');
    if (colon != std::string_view::npos) {
      std::string_view label = trim(rest.substr(0, colon));
      if (label.empty()) throw in.bad(no, "empty label before \":\"");
      check_label(in, no, label);
      name.assign(label);
      rest = rest.substr(colon + 1);
    } else {
      name = std::to_string(number);
    }
    auto [it, fresh] = used.emplace(name, no);
    if (!fresh)
      throw in.bad(no, "label " + quote(name) + " already names the train on line " +
                           std::to_string(it->second));
    int id = b.add(name);
    long before = b.counts[static_cast<size_t>(id)];
    // A field ends where from_chars stops, when a separator or the line end follows.
    const char *p = rest.data(), *e = p + rest.size();
    for (;;) {
      while (p < e && is_sep(*p)) ++p;
      if (p == e) break;
      double x;
      auto r = std::from_chars(p, e, x);
      if (r.ec == std::errc() && (r.ptr == e || is_sep(*r.ptr)) && std::isfinite(x)) {
        p = r.ptr;
      } else {
        const char *q = p;
        while (q < e && !is_sep(*q)) ++q;
        x = parse_time(in, no, std::string_view(p, static_cast<size_t>(q - p)));
        p = q;
      }
      b.append(in, no, id, x, {});
    }
    res.events += b.counts[static_cast<size_t>(id)] - before;
    ++number;
  }
}

// One event per line: "label time" or "label,time"; an optional column header first.
void read_events(Reader &in, Building &b, Input &res) {
  std::string last;  // the label of the last event (checked), and its item
  int id = -1;
  bool first = true;
  long no;
  std::string_view line;
  while (in.next(line, no)) {
    if (is_comment(line) || trim(line).empty()) continue;
    size_t i = 0;
    std::string_view label, time, more;
    if (!next_field(line, i, label) || !next_field(line, i, time) || next_field(line, i, more)) {
      size_t n = count_fields(line);
      throw in.bad(no, "expected a label and a time, found " + std::to_string(n) +
                           (n == 1 ? " field" : " fields"));
    }
    if (label != last) check_label(in, no, label);
    double x;
    if (first) {
      first = false;
      if (parse_number(time, x) == Num::Nothing) continue;  // column header
    }
    double t = read_time(in, no, time);
    if (label != last) {
      last.assign(label);
      auto it = b.ids.find(last);
      id = it != b.ids.end() ? it->second : b.add(last);
    }
    b.append(in, no, id, t, last);
    res.events += 1;
  }
}

}  // namespace

Input read_input(std::FILE *f, const std::string &name, Layout layout) {
  Reader in(f, name);
  if (layout == Layout::Auto) layout = detect(in);
  Building b;
  Input res;
  res.layout = layout;
  if (layout == Layout::Events) read_events(in, b, res);
  else read_trains(in, b, res);
  if (b.names.empty())
    throw Failure(EXIT_BAD, in.name() + ": no trains (the file has no data lines)");
  finish(b, res);
  return res;
}

Input read_input(const std::string &name, Layout layout) {
  if (name == "-") return read_input(stdin, "<stdin>", layout);
  std::FILE *f = std::fopen(name.c_str(), "r");
  if (!f) throw Failure(EXIT_BAD, shown(name, 0, false) + ": cannot open: " + std::strerror(errno));
  struct Close {
    std::FILE *f;
    ~Close() { std::fclose(f); }
  } close{f};
  return read_input(f, name, layout);
}

}  // namespace cli
