// Tests of the command's file reader: what both layouts read into trains, the one-line
// messages for bad input (control bytes, long and binary fields), long lines and files that
// span many reads, exhausted memory and an interrupt.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cli/input.h"
#include "engine/api.h"
#include "tests/support/alloc.h"
#include "util/sigint.h"

namespace {

using cli::Layout;
using Trains = std::map<std::string, std::vector<double>>;

struct Result {
  int status = 0;     // 0, or the failure's exit status
  std::string error;  // the failure's message
  Trains trains;      // name -> times, as read
};

// Reads bytes (NULs included) through a temporary file, called name in messages.
Result read(std::string_view bytes, Layout layout = Layout::Auto, const char *name = "f") {
  std::FILE *f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::rewind(f);
  Result r;
  try {
    cli::Input in = cli::read_input(f, name, layout);
    EXPECT_EQ(in.names.size(), static_cast<size_t>(vandrel::trains_count(in.trains)));
    for (int i = 0; i < vandrel::trains_count(in.trains); ++i) {
      const double *t = vandrel::trains_times(in.trains, i);
      r.trains[in.names[static_cast<size_t>(i)]].assign(t, t + vandrel::trains_length(in.trains, i));
    }
  } catch (const cli::Failure &e) {
    r.status = e.status;
    r.error = e.what();
  }
  std::fclose(f);
  return r;
}

using namespace std::string_literals;  // "..."s keeps the NULs of a literal

// Catch lost or merged trains, a train without events dropped, line ends and comments read as
// data, times that parse differently from the decimal text (a leading '+', bare points,
// underflow to zero or to a subnormal), and labels with tabs or UTF-8 refused.
TEST(Input, ReadsBothLayouts) {
  struct Row {
    std::string text;
    Layout layout;
    Trains want;
  };
  const Row rows[] = {
      {"a: 1 2\n# comment\nb:\n c :3,4\n", Layout::Auto, {{"a", {1, 2}}, {"b", {}}, {"c", {3, 4}}}},
      {"1 2\r\n\r\n3\r\n", Layout::Auto, {{"0", {1, 2}}, {"1", {}}, {"2", {3}}}},
      {"a: 1 2\r", Layout::Auto, {{"a", {1, 2}}}},
      {"unit,time\nu1,0.5\nu2,1\n\n# c\nu1,2\n", Layout::Auto, {{"u1", {0.5, 2}}, {"u2", {1}}}},
      {"u1\t0.5\nu1 1", Layout::Auto, {{"u1", {0.5, 1}}}},
      {"a: +1.5 .5 5. -0 1e-400 4e-320 00012 1E+2 -.5e-3\n", Layout::Auto,
       {{"a", {1.5, .5, 5, 0, 0, 4e-320, 12, 100, -.5e-3}}}},
      {"zelle-\xc3\xa4: 1\na\tb: 2\n", Layout::Auto, {{"zelle-\xc3\xa4", {1}}, {"a\tb", {2}}}},
  };
  for (const Row &r : rows) {
    Result got = read(r.text, r.layout);
    EXPECT_EQ(got.error, "") << r.text;
    EXPECT_EQ(got.trains, r.want) << r.text;
  }
}

// Catch a layout chosen by option that is not followed: the labels of events are no times.
TEST(Input, TrainsLayoutOfEventsFails) {
  EXPECT_EQ(read("u1 0.5\nu2 1\n", Layout::Trains).error, "f:1: \"u1\" is not a number");
}

// Catch bytes slipping through (a NUL ending a time early, labels that merge after a NUL, a
// lone carriage return or vertical tab skipped as blank), fields echoed whole or raw, quotes in
// labels that make a message ambiguous, and a message cut at a NUL.
TEST(Input, RefusesBadBytesWithReadableMessages) {
  const std::string x100(100, '9');
  const std::string label1000(1000, 'L');
  struct Row {
    std::string text;
    std::string want;  // the message after the file name
  };
  const Row rows[] = {
      {"a: 1.5\0zz\n"s, ":1: control byte \\x00 in \"1.5\\x00zz\""},
      {"a\0b: 1\na\0c: 2\n"s, ":1: control byte \\x00 in label \"a\\x00b\""},
      {"a\0x 1\na\0y 2\n"s, ":1: control byte \\x00 in label \"a\\x00x\""},
      {"u,1\na\0x,2\n"s, ":2: control byte \\x00 in label \"a\\x00x\""},
      {"un\0it,time\nu,1\n"s, ":1: control byte \\x00 in label \"un\\x00it\""},
      {"u,1\nu,2\x01\n", ":2: control byte \\x01 in \"2\\x01\""},
      {"a: 1\r2\n", ":1: control byte \\x0d in \"1\\x0d2\""},
      {"a: 1 2\r\r\n", ":1: control byte \\x0d in \"2\\x0d\""},
      {"a: \v1\n", ":1: control byte \\x0b in \"\\x0b1\""},
      {"a: 1\x7f\n", ":1: control byte \\x7f in \"1\\x7f\""},
      {"a: 1\n\x1b[31m\n", ":2: control byte \\x1b in \"\\x1b[31m\""},
      {"a: " + x100 + "x\n", ":1: \"" + x100.substr(0, 40) + "...\" is not a number"},
      {"a: 1\xff\xfe\n", ":1: \"1\\xff\\xfe\" is not a number"},
      {"a: 1\xc3\xa4\n", ":1: \"1\xc3\xa4\" is not a number"},
      {"a: 1\xc2\x9b\n", ":1: \"1\\xc2\\x9b\" is not a number"},
      {"a: 1\xe0\x80\x80\n", ":1: \"1\\xe0\\x80\\x80\" is not a number"},
      {"a\"b: 1\na\"b: 2\n", ":2: label \"a\\\"b\" already names the train on line 1"},
      {"a\\b: 1\n a\\b : 2\n", ":2: label \"a\\\\b\" already names the train on line 1"},
      {label1000 + ": 1\n" + label1000 + ": 2\n",
       ":2: label \"" + label1000.substr(0, 40) + "...\" already names the train on line 1"},
      {"a: +-1\n", ":1: \"+-1\" is not a number"},
      {"a: 1e\n", ":1: \"1e\" is not a number"},
      {"a: 0x10\n", ":1: \"0x10\" is not a number"},
      {"a: 1e999\n", ":1: \"1e999\" is not a finite number"},
      {"a: -nan\n", ":1: \"-nan\" is not a finite number"},
      {"a: 1 infinity\n", ":1: \"infinity\" is not a finite number"},
  };
  for (const Row &r : rows) {
    Result got = read(r.text);
    EXPECT_EQ(got.status, cli::EXIT_BAD) << r.want;
    EXPECT_EQ(got.error, "f" + r.want);
    for (char c : got.error)
      EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20 || c == 0x7f) << "raw control byte in " << r.want;
  }
}

// Catch a file name with a line feed breaking the one-line message, and a read error (a
// directory) taken for the end of the file.
TEST(Input, NamesAndReadErrors) {
  EXPECT_EQ(read("", Layout::Auto, "we\nird").error, "we\\x0aird: no trains (the file has no data lines)");
  try {
    cli::read_input("/", Layout::Auto);
    ADD_FAILURE() << "a directory was read";
  } catch (const cli::Failure &e) {
    EXPECT_EQ(std::string(e.what()), "/: cannot read: Is a directory");
  }
}

// Catch lines and fields cut wrongly where the file is read in several pieces or a line
// outgrows the buffer: a long train line and many event lines, against the times from_chars
// reads from the same text.
TEST(Input, LongLinesAndManyLines) {
  std::string line = "a:", events;
  std::vector<double> want, w[3];
  char num[32];
  for (int i = 0; i < 300000; ++i) {
    double t = i / 7.0 + 1e-3 * (i % 13);
    auto end = std::to_chars(num, num + sizeof num, t).ptr;
    double back;
    std::from_chars(num, end, back);
    want.push_back(back);
    w[i % 3].push_back(back);
    line += (i % 2 ? "," : " ") + std::string(num, end);
    events += "u" + std::to_string(i % 3) + "," + std::string(num, end) + "\n";
  }
  Result got = read(line + "\nb: 1\n");
  EXPECT_EQ(got.error, "");
  EXPECT_EQ(got.trains["a"], want);
  EXPECT_EQ(got.trains["b"], std::vector<double>{1});
  got = read(events);
  EXPECT_EQ(got.error, "");
  Trains ev{{"u0", w[0]}, {"u1", w[1]}, {"u2", w[2]}};
  EXPECT_EQ(got.trains, ev);
}

// Catch leaks, a wrong status and wrong trains when any allocation fails, in both layouts
// (a train that cannot give back its spare room keeps it: that run succeeds).
TEST(Input, ExhaustedMemory) {
  const std::pair<const char *, Trains> rows[] = {
      {"a: 1 2 3\nb: 4\n\nc: 5 6\n", {{"a", {1, 2, 3}}, {"b", {4}}, {"2", {}}, {"c", {5, 6}}}},
      {"u,1\nv,2\nu,3\n", {{"u", {1, 3}}, {"v", {2}}}},
  };
  for (const auto &[text, want] : rows) {
    alloc_sweep([&] {
      Result got = read(text);
      if (got.status == 0) EXPECT_EQ(got.trains, want) << text;
      else EXPECT_TRUE(mem_injected() && got.status == cli::EXIT_NOMEM) << got.error;
    });
  }
}

// Catch a raised abort flag that the reader does not heed.
TEST(Input, StopsOnAbort) {
  sig_abort(SIG_ABORT_INTERRUPT);
  Result got = read("a: 1 2\n");
  sig_abort(0);
  EXPECT_EQ(got.status, cli::EXIT_INTERRUPTED);
  EXPECT_EQ(got.error, "interrupted");
}

}  // namespace
