// Fuzz target of the command's file reader: reads the input as a spike file in each layout and
// checks what needs no reference: no crash or sanitizer report; on success finite times, a
// name for every train, the event count, unique names without control bytes, the detected
// layout reading the same trains as that layout chosen outright, and the trains written back
// one per line reading the same; on failure a bad-input status and a short message of one line
// without control bytes.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "cli/input.h"
#include "engine/api.h"

namespace {

using cli::Layout;
using Trains = std::map<std::string, std::vector<double>>;

// Longest message: a file name, a line number, fixed words and one field of 40 characters,
// each at most four bytes or one \xNN escape, and "...".
constexpr size_t MESSAGE_MAX = 300;

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

struct Read {
  bool ok = false;
  Layout layout = Layout::Auto;
  Trains trains;
};

// Reads the bytes in a layout and checks the result or the failure on its own.
Read read(const uint8_t *data, size_t size, Layout layout) {
  Read r;
  std::FILE *f = size ? fmemopen(const_cast<uint8_t *>(data), size, "r") : std::tmpfile();
  if (!f) fail("cannot open the input as a stream");
  try {
    cli::Input in = cli::read_input(f, "fuzz", layout);
    r.ok = true;
    r.layout = in.layout;
    if (in.layout == Layout::Auto || (layout != Layout::Auto && in.layout != layout))
      fail("the layout read is not the one asked for");
    int n = vandrel::trains_count(in.trains);
    if (n < 1 || in.names.size() != static_cast<size_t>(n)) fail("a name for every train");
    long events = 0;
    for (int i = 0; i < n; ++i) {
      const double *t = vandrel::trains_times(in.trains, i);
      int len = vandrel::trains_length(in.trains, i);
      if (len < 0 || (len > 0 && !t)) fail("a train's times");
      for (int k = 0; k < len; ++k)
        if (!std::isfinite(t[k])) fail("a time that is not finite");
      const std::string &name = in.names[static_cast<size_t>(i)];
      if (name.empty()) fail("an empty name");
      for (unsigned char c : name)
        if ((c < 0x20 && c != '\t') || c == 0x7f) fail("a control byte in a name");
      if (!r.trains.emplace(name, std::vector<double>(t, t + len)).second)
        fail("two trains of one name");
      events += len;
    }
    if (events != in.events) fail("the event count");
  } catch (const cli::Failure &e) {
    std::string msg = e.what();
    if (e.status != cli::EXIT_BAD) fail("a failure other than bad input");
    if (msg.size() > MESSAGE_MAX) fail("a long message");
    for (unsigned char c : msg)
      if (c < 0x20 || c == 0x7f) fail("a control byte in a message");
  }
  std::fclose(f);
  return r;
}

// The trains one per line, "name: t1 t2 ...", times in their shortest round-trip form; empty
// when a name holds a colon (an event label may), which that layout cannot write.
std::string write_trains(const Trains &trains) {
  std::string s;
  char num[32];
  for (const auto &[name, times] : trains) {
    if (name.find(':') != std::string::npos) return {};
    s += name;
    s += ':';
    for (double t : times) {
      s += ' ';
      s.append(num, std::to_chars(num, num + sizeof num, t).ptr);
    }
    s += '\n';
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Read a = read(data, size, Layout::Auto);
  Read t = read(data, size, Layout::Trains);
  Read e = read(data, size, Layout::Events);
  if (a.ok) {
    const Read &same = a.layout == Layout::Events ? e : t;
    if (!same.ok || same.trains != a.trains) fail("the detected layout reads other trains");
    std::string back = write_trains(a.trains);
    if (back.empty()) return 0;
    Read b = read(reinterpret_cast<const uint8_t *>(back.data()), back.size(), Layout::Trains);
    if (!b.ok || b.trains != a.trains) fail("the trains written back read differently");
  }
  return 0;
}
