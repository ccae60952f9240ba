// A problem that stops the door's start: the message the door shows, and
// what kind of trouble it is. The readers of the start-up return one instead
// of ending the program, so the start ends on it (startupError) and a check
// of the set-up reports it, with the same words.
#pragma once

#include <initializer_list>
#include <string>

enum class StartupCause {
  none,
  missing,     // not there
  unopenable,  // there, but it cannot be opened (permissions, not a file)
  unreadable,  // opened, but reading it failed
  content,     // read, but what it says cannot be used
};

struct StartupProblem {
  StartupCause cause = StartupCause::none;
  std::string message;  // as shown, without the BELs and the line end; empty when none
  explicit operator bool() const { return cause != StartupCause::none; }
};

// The message is the parts one after the other.
StartupProblem startupProblem(StartupCause cause, std::initializer_list<std::string> parts);

// A start that is refused for its set-up (an option, the configuration, the
// drop file, the hand-back file, the line) ends with this code, so a BBS can
// tell it from a caller who quit (0).
constexpr int kStartupRefusedExitCode = 1;

// Who hears of a refused start besides the console and standard error, as
// the command line says: the sysop's log (reportEnd), which --check leaves
// alone, and a caller on standard I/O, who gets one plain line that the door
// is not available and nothing meant for the sysop.
struct StartupAudience {
  bool sysopLog = true;
  bool callerOnStandardIo = false;
};
void setStartupAudience(StartupAudience audience);
// The caller's one line.
constexpr char kDoorNotAvailableLine[] = "The time bank is not available right now. Please tell the sysop.\r\n";

// Two BELs, the message and a line end on the local console, the message on
// standard error too when the console is not shown there, a line in the
// sysop's log and the caller's line (StartupAudience); exit code 1.
[[noreturn]] void startupError(std::initializer_list<std::string> parts);
[[noreturn]] void startupError(const StartupProblem& problem);
// Ends the start with the problem when there is one.
void endOnStartupProblem(const StartupProblem& problem);
