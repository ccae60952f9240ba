// Running another program to its end and reading what it writes on its
// standard output, through a pipe (its standard error stays the program's
// own): kelvaro --init reads the report of the check it runs on the folder
// it made.
#pragma once

#include <string>
#include <vector>

struct CapturedRun {
  bool started = false;   // false: it could not be started (the output says why)
  bool timedOut = false;  // it was still running at the deadline, and was killed
  int exitCode = -1;      // -1 when a signal ended it
  std::string output;
};

// Runs `program` (a path) with `arguments` in `folder`, and waits for its end
// at most `timeoutMs`.
CapturedRun runCapturingOutput(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& folder, int timeoutMs);
