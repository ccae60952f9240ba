// The report of a check of the set-up (--check): one line per item, what was
// checked and "ok", or what is wrong and how to fix it, then a last line
// with the verdict. A problem makes the set-up unusable (a start would stop,
// or callers would meet an error); a warning names something that works but
// deserves a look.
#pragma once

#include <string>

#include "door/startup_problem.h"

class CheckReport {
 public:
  void ok(const std::string& what, const std::string& details = {});
  void warning(const std::string& what, const std::string& wrong, const std::string& fix);
  void problem(const std::string& what, const std::string& wrong, const std::string& fix);
  // A start-up problem, in the words the door would show.
  void problem(const std::string& what, const StartupProblem& problem, const std::string& fix);
  // An item that could not be checked for a problem already reported.
  void notChecked(const std::string& what, const std::string& why);

  // The verdict line.
  void finish();
  int problems() const { return problems_; }
  int warnings() const { return warnings_; }
  // 0 when the set-up is usable, 1 otherwise.
  int exitCode() const { return problems_ == 0 ? 0 : 1; }

 private:
  void line(const std::string& text);

  int problems_ = 0;
  int warnings_ = 0;
};

// A DOS error as the report says it ("not found", "access denied", ...).
std::string dosErrorText(int error);
// A file or a value as the report names it: 'text'.
std::string quoted(const std::string& text);
// A start-up problem's message as a check quotes it: without the square
// every start-up message begins with.
std::string quotedStartupMessage(const StartupProblem& problem);
