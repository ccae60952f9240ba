/*
 * Words the findings of a set-up check as console lines and counts what is wrong. Each entry ends
 * in line(), which adds the CR LF; warning() and the three-text problem() raise their counter
 * first. finish() reads both counters, so it has to come after the last item. The free functions
 * put names, DOS errors and start-up messages into the same wording.
 */
#include "door/check_report.h"

#include "platform/program_exit.h"
#include "platform/services.h"

namespace {
constexpr char kSquareAndBlank[] = "\xFE ";

std::string count(int number, const char* thing) {
  return std::to_string(number) + " " + thing + (number == 1 ? "" : "s");
}
}  // namespace

// Cuts the two bytes only when the message opens with them; a shorter or plain message is quoted
// whole.
std::string quotedStartupMessage(const StartupProblem& problem) {
  std::string message = problem.message;
  if (message.compare(0, 2, kSquareAndBlank) == 0) message.erase(0, 2);
  return "\"" + message + "\"";
}

void CheckReport::line(const std::string& text) { services().console.writeText(text + "\r\n"); }

void CheckReport::ok(const std::string& what, const std::string& details) {
  line(what + ": ok" + (details.empty() ? "" : " (" + details + ")"));
}

void CheckReport::warning(const std::string& what, const std::string& wrong, const std::string& fix) {
  ++warnings_;
  line(what + ": WARNING: " + wrong + "; " + fix);
}

void CheckReport::problem(const std::string& what, const std::string& wrong, const std::string& fix) {
  ++problems_;
  line(what + ": PROBLEM: " + wrong + "; " + fix);
}

// Hands over to the overload above, which does the counting, so one start-up problem raises
// problems_ once.
void CheckReport::problem(const std::string& what, const StartupProblem& problem, const std::string& fix) {
  this->problem(what, "the door stops with " + quotedStartupMessage(problem), fix);
}

void CheckReport::notChecked(const std::string& what, const std::string& why) {
  line(what + ": not checked (" + why + ")");
}

// Problems decide before warnings: 2 problems and 1 warning give "Not usable: 2 problems, 1
// warning.", while 1 warning alone gives "Usable, with 1 warning."
void CheckReport::finish() {
  if (problems_ > 0) {
    line("Not usable: " + count(problems_, "problem") + (warnings_ > 0 ? ", " + count(warnings_, "warning") : "") +
         ".");
  } else if (warnings_ > 0) {
    line("Usable, with " + count(warnings_, "warning") + ".");
  } else {
    line("Usable: every item is ok.");
  }
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

std::string dosErrorText(int error) {
  switch (error) {
    case dosError::fileNotFound:
      return "not found";
    case dosError::pathNotFound:
      return "its folder is not there";
    case dosError::accessDenied:
      return "access denied";
    case dosError::diskReadError:
      return "a read error";
    case dosError::diskWriteError:
      return "a write error";
  }
  return "error " + std::to_string(error);
}
