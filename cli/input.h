// Reading spike-time files for the vandrel command: one train per line (optional "label:"
// before the times) or one event per line as two columns (label and time). The file is read
// in large blocks and cut into lines in place; the trains are handed to the engine numbered in
// label order.
#pragma once
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace vandrel {
struct Trains;
}


namespace cli {

// Exit status of a run: success, bad input or usage, lack of memory, interrupted.
constexpr int EXIT_OK = 0;
constexpr int EXIT_BAD = 1;
constexpr int EXIT_NOMEM = 2;
constexpr int EXIT_INTERRUPTED = 130;

// A failure that ends the command with a one-line message and an exit status.
struct Failure : std::runtime_error {
  int status;
  Failure(int st, const std::string &msg) : std::runtime_error(msg), status(st) {}
};
// The failure of running out of memory.
Failure no_memory();

enum class Layout { Auto, Trains, Events };

// What was read: the trains, owned, numbered in label order (numbers by value, then text), the
// name of each (its label, or its line's number among the trains from 0), and counts.
struct Input {
  vandrel::Trains *trains = nullptr;
  std::vector<std::string> names;
  Layout layout = Layout::Auto;  // the layout read (never Auto)
  long events = 0;
  Input() = default;
  Input(Input &&o) noexcept;
  Input(const Input &) = delete;
  Input &operator=(const Input &) = delete;
  ~Input();
};

// Reads the named file ("-": standard input) in the given layout (Auto: detected from the
// first lines). Throws Failure with "file:line: ..." for bad input (control bytes other than
// tabs and a carriage return before the line end included), no_memory() when memory is
// exhausted, Failure with EXIT_INTERRUPTED once the abort flag is raised; nothing is left
// allocated then. Messages hold no control bytes: fields are shown escaped and cut short.
Input read_input(const std::string &name, Layout layout);
// The same for an open stream, called name in messages; the stream stays open.
Input read_input(std::FILE *f, const std::string &name, Layout layout);

}  // namespace cli
