// Reading spike-time files: line by line, with a short look-ahead to tell the two layouts
// apart, every time checked to be a finite decimal number, every label used for one train only.
#include "cli/input.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "data/tract.h"
#include "data/train.h"
#include "util/sigint.h"

namespace cli {

Failure no_memory() { return Failure(EXIT_NOMEM, "not enough memory"); }

namespace {

constexpr size_t LOOKAHEAD = 1000;  // data lines inspected to detect the layout
constexpr int FIRSTROOM = 16;       // initial room of a train grown event by event

struct Line {
  long no;
  std::string text;
};

bool is_sep(char c) { return c == ' ' || c == '\t' || c == ','; }

std::string_view trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// Fields separated by runs of blanks, tabs and commas.
void split(std::string_view s, std::vector<std::string_view> &out) {
  out.clear();
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_sep(s[i])) ++i;
    size_t b = i;
    while (i < s.size() && !is_sep(s[i])) ++i;
    if (i > b) out.push_back(s.substr(b, i - b));
  }
}

enum class Num { Ok, NotNumber, NotFinite, Nothing };

// Reads a decimal number that fills the whole field. Nothing: not even a prefix reads as one.
Num parse_number(std::string_view f, double &x) {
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

// Lines of a file with a look-ahead buffer; comments and blank lines are passed on as read.
class Reader {
public:
  Reader(const std::string &name) : name_(name == "-" ? "<stdin>" : name) {
    if (name == "-") {
      f_ = stdin;
    } else if (!(f_ = std::fopen(name.c_str(), "r"))) {
      throw Failure(EXIT_BAD, name_ + ": cannot open: " + std::strerror(errno));
    }
  }
  ~Reader() {
    std::free(buf_);
    if (f_ && f_ != stdin) std::fclose(f_);
  }
  Reader(const Reader &) = delete;
  Reader &operator=(const Reader &) = delete;

  const std::string &name() const { return name_; }

  // The next line, from the look-ahead first; false at the end of the file.
  bool next(Line &line) {
    if (!ahead_.empty()) {
      line = std::move(ahead_.front());
      ahead_.pop_front();
      return true;
    }
    return read(line);
  }
  // Reads lines into the look-ahead until it holds n data lines or the file ends.
  const std::deque<Line> &peek(size_t n) {
    size_t data = 0;
    for (const Line &l : ahead_) data += !is_comment(l.text);
    Line line;
    while (data < n && read(line)) {
      data += !is_comment(line.text);
      ahead_.push_back(std::move(line));
    }
    return ahead_;
  }
  // A failure naming this file and the line.
  Failure bad(long no, const std::string &msg) const {
    return Failure(EXIT_BAD, name_ + ":" + std::to_string(no) + ": " + msg);
  }

  static bool is_comment(std::string_view s) {
    s = trim(s);
    return !s.empty() && s[0] == '#';
  }

private:
  bool read(Line &line) {
    if (sig_aborted()) throw Failure(EXIT_INTERRUPTED, "interrupted");
    errno = 0;
    ssize_t n = getline(&buf_, &cap_, f_);
    if (n < 0) {
      if (errno == ENOMEM) throw no_memory();
      // SIGINT while the read waits for more input (a pipe, a terminal) cuts it short.
      if (sig_aborted()) throw Failure(EXIT_INTERRUPTED, "interrupted");
      if (std::ferror(f_)) throw Failure(EXIT_BAD, name_ + ": cannot read: " + std::strerror(errno));
      return false;
    }
    while (n > 0 && (buf_[n - 1] == '\n' || buf_[n - 1] == '\r')) --n;
    line.no = ++lineno_;
    line.text.assign(buf_, static_cast<size_t>(n));
    return true;
  }

  std::string name_;
  FILE *f_ = nullptr;
  char *buf_ = nullptr;
  size_t cap_ = 0;
  long lineno_ = 0;
  std::deque<Line> ahead_;
};

// Whether the first lines look like two columns, label and time, one event per line: every
// data line has exactly two fields and no colon, and a label repeats, a label is not a number
// or the first line is a column header. Blank lines tell nothing (an empty train, or a gap).
Layout detect(Reader &in) {
  const std::deque<Line> &lines = in.peek(LOOKAHEAD);
  std::vector<std::string_view> f;
  std::unordered_set<std::string_view> labels;
  bool first = true, header = false, repeat = false, word = false;
  size_t data = 0;
  double x;
  for (const Line &l : lines) {
    if (Reader::is_comment(l.text) || trim(l.text).empty()) continue;
    if (l.text.find(':') != std::string::npos) return Layout::Trains;
    split(l.text, f);
    if (f.size() != 2) return Layout::Trains;
    if (first && parse_number(f[1], x) == Num::Nothing) {
      header = true;
    } else {
      ++data;
      repeat |= !labels.insert(f[0]).second;
      word |= parse_number(f[0], x) != Num::Ok;
    }
    first = false;
  }
  return data > 0 && (repeat || word || header) ? Layout::Events : Layout::Trains;
}

// Owns the train set being built (with its item base) and the trains not yet in it.
struct Building {
  ItemBase *base = nullptr;
  TrainSet *tns = nullptr;
  std::vector<Train *> loose;
  Building() {
    base = ib_create(0, 0);
    if (!base || !(tns = tns_create(base))) {
      if (base) ib_delete(base);
      throw no_memory();
    }
  }
  ~Building() {
    for (Train *t : loose) trn_delete(t);
    if (tns) tns_delete(tns, 1);
  }
  // Adds an item of this name; returns its id.
  int add(const std::string &name) {
    int id = ib_add(base, name.c_str());
    if (id < 0) throw no_memory();
    return id;
  }
  // Hands the set over to the caller.
  TrainSet *release() {
    TrainSet *t = tns;
    tns = nullptr;
    return t;
  }
};

double parse_time(const Reader &in, long no, std::string_view f) {
  double x;
  switch (parse_number(f, x)) {
    case Num::Ok: return x;
    case Num::NotFinite: throw in.bad(no, "\"" + std::string(f) + "\" is not a finite number");
    default: throw in.bad(no, "\"" + std::string(f) + "\" is not a number");
  }
}

// One train per line: "[label:] t1 t2 ...". Unlabelled trains are named by their number.
void read_trains(Reader &in, Building &b, Input &res) {
  std::unordered_map<std::string, long> used;  // name -> line that named it
  std::vector<std::string_view> f;
  std::vector<double> times;
  long number = 0;
  Line line;
  while (in.next(line)) {
    if (Reader::is_comment(line.text)) continue;
    std::string_view rest = line.text;
    std::string name;
    size_t colon = rest.find(':');
    if (colon != std::string_view::npos) {
      std::string_view label = trim(rest.substr(0, colon));
      if (label.empty()) throw in.bad(line.no, "empty label before \":\"");
      name.assign(label);
      rest = rest.substr(colon + 1);
    } else {
      name = std::to_string(number);
    }
    auto [it, fresh] = used.emplace(name, line.no);
    if (!fresh)
      throw in.bad(line.no, "label \"" + name + "\" already names the train on line " +
                                std::to_string(it->second));
    split(rest, f);
    if (f.size() >= static_cast<size_t>(INT_MAX)) throw in.bad(line.no, "too many events");
    times.clear();
    for (std::string_view s : f) times.push_back(parse_time(in, line.no, s));
    int id = b.add(name);
    Train *t = trn_create(id, times.data(), static_cast<int>(times.size()));
    if (!t) throw no_memory();
    if (tns_add(b.tns, t) != 0) {
      trn_delete(t);
      throw no_memory();
    }
    res.events += static_cast<long>(times.size());
    ++number;
  }
}

// One event per line: "label time" or "label,time"; an optional column header first.
void read_events(Reader &in, Building &b, Input &res) {
  std::vector<std::string_view> f;
  std::string name;
  bool first = true;
  Line line;
  while (in.next(line)) {
    if (Reader::is_comment(line.text) || trim(line.text).empty()) continue;
    split(line.text, f);
    if (f.size() != 2)
      throw in.bad(line.no, "expected a label and a time, found " + std::to_string(f.size()) +
                                (f.size() == 1 ? " field" : " fields"));
    double x;
    if (first && parse_number(f[1], x) == Num::Nothing) {  // column header
      first = false;
      continue;
    }
    first = false;
    double t = parse_time(in, line.no, f[1]);
    name.assign(f[0]);
    int id = ib_getid(b.base, name.c_str());
    if (id < 0) {
      id = b.add(name);
      b.loose.push_back(trn_create(id, nullptr, FIRSTROOM));
      if (!b.loose.back()) {
        b.loose.pop_back();
        throw no_memory();
      }
    }
    Train *&trn = b.loose[static_cast<size_t>(id)];
    if (trn->cnt >= trn->size) {
      if (trn->size > INT_MAX / 2) throw in.bad(line.no, "too many events for \"" + name + "\"");
      Train *g = trn_resize(trn, 2 * trn->size);
      if (!g) throw no_memory();
      trn = g;
    }
    trn_add(trn, t);
    res.events += 1;
  }
  while (!b.loose.empty()) {  // the set takes the trains over one by one
    Train *t = b.loose.back();
    if (tns_add(b.tns, t) != 0) throw no_memory();
    b.loose.pop_back();
  }
}

}  // namespace

Input read_input(const std::string &name, Layout layout) {
  Reader in(name);
  if (layout == Layout::Auto) layout = detect(in);
  Building b;
  Input res;
  res.layout = layout;
  if (layout == Layout::Events) read_events(in, b, res);
  else read_trains(in, b, res);
  if (b.tns->cnt == 0)
    throw Failure(EXIT_BAD, in.name() + ": no trains (the file has no data lines)");
  res.tns = b.release();
  return res;
}

}  // namespace cli
