#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tulvar::platform {

// One run of an external program, started directly (no shell): each argument is one word.
struct ProcessRun {
  // Set when the program could not be started at all; nothing else is then meaningful.
  std::optional<std::string> startError;
  // Set when writing the input failed (the program closed its input early, for instance).
  std::optional<std::string> inputError;
  // Set when waiting for the program failed.
  std::optional<std::string> waitError;
  // Set when the program outran `ProcessOptions::timeout` and was killed; its exit status and
  // output are then whatever it had got to.
  bool timedOut = false;
  int exitStatus = -1;  // exit code, or -1 when it ended by a signal
  std::string output;   // standard output, when captured
  std::string errors;   // standard error, when captured
};

struct ProcessOptions {
  bool captureOutput = true;  // false: standard output goes to /dev/null
  bool captureErrors = true;  // false: standard error goes to /dev/null
  // Bytes fed to standard input, which is then closed. Absent: standard input is /dev/null.
  std::optional<std::span<const std::uint8_t>> input;
  // How long the program may take from its start to its exit. When it runs longer, it and
  // everything it started are killed. Absent: no limit.
  std::optional<std::chrono::milliseconds> timeout;
};

// Runs `argv[0]` (looked up on PATH) with `argv` and waits for it. Input and output are pumped
// together, so a program that writes while it reads never blocks against us.
ProcessRun runProcess(const std::vector<std::string>& argv, const ProcessOptions& options);

}  // namespace tulvar::platform
