// The command's spike-file reader against a plain std::from_chars reader (whole file in
// memory, times pushed into a std::vector per label) on one train of 5 M events, written in
// both layouts. Every run is a child process, reader and baseline alternating; the figures are
// the children's wall time, CPU time and peak resident memory. Before timing, each layout is
// read once by both and the times compared bit for bit.
//   reader_bench [DIR [EVENTS [ROUNDS [keep]]]]
// The files are generated into DIR (default /tmp) and removed at the end unless "keep" is given.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cli/input.h"
#include "engine/api.h"

namespace {

// One train of n events (exponential gaps, mean 20 ms), in the shortest round-trip form:
// "a: t1 t2 ..." on one line, and "a,t" on one line each.
void write_files(const std::string &trains, const std::string &events, long n) {
  std::FILE *ft = std::fopen(trains.c_str(), "w");
  std::FILE *fe = std::fopen(events.c_str(), "w");
  if (!ft || !fe) {
    std::perror("reader_bench: cannot write the data files");
    std::exit(1);
  }
  std::mt19937_64 gen(20261221);
  std::exponential_distribution<double> gap(50.0);
  std::fputs("a:", ft);
  std::fputs("unit,time\n", fe);
  double t = 0;
  char num[64];
  for (long i = 0; i < n; ++i) {
    t += gap(gen);
    auto r = std::to_chars(num, num + sizeof num, t);
    *r.ptr = '\0';
    std::fprintf(ft, " %s", num);
    std::fprintf(fe, "a,%s\n", num);
  }
  std::fputc('\n', ft);
  if (std::fclose(ft) != 0 || std::fclose(fe) != 0) {
    std::perror("reader_bench: cannot write the data files");
    std::exit(1);
  }
}

bool is_sep(char c) { return c == ' ' || c == '\t' || c == ','; }

// The plain reader: the whole file in one string, every time by std::from_chars into a vector
// per label (the label before ':' in the trains layout, the first column in the events layout,
// whose first line is a header).
std::unordered_map<std::string, std::vector<double>> plain_read(const std::string &path,
                                                                bool events) {
  std::string text;
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) std::exit(3);
  char chunk[1 << 16];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
  std::fclose(f);
  std::unordered_map<std::string, std::vector<double>> trains;
  const char *p = text.data(), *end = p + text.size();
  bool header = events;
  while (p < end) {
    const char *nl = static_cast<const char *>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!nl) nl = end;
    std::string_view line(p, static_cast<size_t>(nl - p));
    p = nl + 1;
    if (header) {
      header = false;
      continue;
    }
    size_t cut = line.find(events ? ',' : ':');
    std::vector<double> &times = trains[std::string(line.substr(0, cut))];
    const char *q = line.data() + cut + 1, *e = line.data() + line.size();
    while (q < e) {
      while (q < e && is_sep(*q)) ++q;
      if (q == e) break;
      double x;
      auto r = std::from_chars(q, e, x);
      if (r.ec != std::errc()) std::exit(4);
      times.push_back(x);
      q = r.ptr;
    }
  }
  return trains;
}

// The times the command's reader gives for label "a".
std::vector<double> reader_times(const std::string &path, cli::Layout layout) {
  cli::Input in = cli::read_input(path, layout);
  for (int i = 0; i < vandrel::trains_count(in.trains); ++i)
    if (in.names[static_cast<size_t>(i)] == "a") {
      const double *t = vandrel::trains_times(in.trains, i);
      return std::vector<double>(t, t + vandrel::trains_length(in.trains, i));
    }
  return {};
}

struct Run {
  double wall, cpu;  // seconds
  long rss;          // peak resident memory, KiB
};

// Runs job in a child process and measures it; a failing child ends the benchmark.
template <class Job>
Run measure(Job job) {
  std::fflush(nullptr);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) _exit(job());
  int status;
  rusage ru;
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "reader_bench: a run failed\n");
    std::exit(1);
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  return {wall, cpu, ru.ru_maxrss};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Reads path with both readers once and compares the times bit for bit.
void verify(const std::string &path, bool events) {
  measure([&] {
    std::vector<double> got = reader_times(path, events ? cli::Layout::Events : cli::Layout::Trains);
    auto want = plain_read(path, events)["a"];
    if (got.size() != want.size() ||
        std::memcmp(got.data(), want.data(), got.size() * sizeof(double)) != 0) {
      std::fprintf(stderr, "reader_bench: %s: the readers disagree (%zu vs %zu times)\n",
                   path.c_str(), got.size(), want.size());
      return 1;
    }
    return 0;
  });
}

}  // namespace

int main(int argc, char **argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp";
  long n = argc > 2 ? std::atol(argv[2]) : 5000000;
  int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
  std::string trains = dir + "/reader_bench_trains.txt", events = dir + "/reader_bench_events.csv";
  write_files(trains, events, n);
  std::printf("%ld events; median of %d alternating runs\n", n, rounds);
  std::printf("%-8s %-10s %9s %9s %10s\n", "layout", "reader", "wall s", "cpu s", "peak MiB");
  for (bool ev : {false, true}) {
    const std::string &path = ev ? events : trains;
    verify(path, ev);
    std::vector<double> w[2], c[2], m[2];
    for (int r = 0; r < rounds; ++r) {
      for (int k = 0; k < 2; ++k) {
        Run x = k == 0 ? measure([&] {
          cli::Input in = cli::read_input(path, ev ? cli::Layout::Events : cli::Layout::Trains);
          return in.events == n ? 0 : 1;
        })
                       : measure([&] {
                           auto t = plain_read(path, ev);
                           return static_cast<long>(t["a"].size()) == n ? 0 : 1;
                         });
        w[k].push_back(x.wall);
        c[k].push_back(x.cpu);
        m[k].push_back(static_cast<double>(x.rss) / 1024);
      }
    }
    const char *lay = ev ? "events" : "trains";
    for (int k = 0; k < 2; ++k)
      std::printf("%-8s %-10s %9.3f %9.3f %10.1f\n", lay, k == 0 ? "command" : "from_chars",
                  median(w[k]), median(c[k]), median(m[k]));
    std::printf("%-8s %-10s %8.2fx %8.2fx %9.2fx\n", lay, "ratio", median(w[0]) / median(w[1]),
                median(c[0]) / median(c[1]), median(m[0]) / median(m[1]));
  }
  if (argc <= 4 || std::strcmp(argv[4], "keep") != 0) {
    std::remove(trains.c_str());
    std::remove(events.c_str());
  }
  return 0;
}
