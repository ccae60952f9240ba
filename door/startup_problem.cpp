#include "door/startup_problem.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/program_exit.h"
#include "platform/services.h"

namespace {
constexpr uint8_t kBell = 7;

StartupAudience startupAudience;

// The caller on standard I/O hears that the door is not there, in plain
// bytes, before the line has been opened for the call.
void tellCallerOnStandardIo() {
  Services& svc = services();
  std::unique_ptr<LineDevice> opened;
  LineDevice* line = svc.line;
  if (!line && svc.openLine) {
    std::string failure;
    opened.reset(svc.openLine(LineChoice::standardIo(), failure));
    line = opened.get();
  }
  if (!line) return;
  const std::string_view text = kDoorNotAvailableLine;
  line->transmit(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  line->drain();
  if (opened) opened->release();
}
}  // namespace

void setStartupAudience(StartupAudience audience) { startupAudience = audience; }

StartupProblem startupProblem(StartupCause cause, std::initializer_list<std::string> parts) {
  StartupProblem problem{cause, {}};
  for (const std::string& part : parts) problem.message += part;
  return problem;
}

void startupError(std::initializer_list<std::string> parts) {
  startupError(startupProblem(StartupCause::content, parts));
}

namespace {
// The message as a program's log line: no square, no "ERROR: ", no "!", LF line ends.
std::string standardErrorText(const std::string& message) {
  std::string text = message;
  for (const char* prefix : {"\xFE ", "ERROR: "}) {
    if (text.starts_with(prefix)) text.erase(0, std::char_traits<char>::length(prefix));
  }
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
  size_t lineEnd = std::min(text.find('\n'), text.size());
  if (lineEnd > 0 && text[lineEnd - 1] == '!') text.erase(lineEnd - 1, 1);
  return text;
}
}  // namespace

void startupError(const StartupProblem& problem) {
  Services& svc = services();
  const std::string reason = standardErrorText(problem.message);
  // A BBS that gives the door no console still gets the reason in its log.
  if (svc.reportOnStandardError) svc.reportOnStandardError(reason);
  if (startupAudience.sysopLog) reportEnd("start refused: " + reason.substr(0, reason.find('\n')));
  ConsoleCells& console = svc.console;
  console.writeChar(kBell);
  console.writeChar(kBell);
  console.writeText(problem.message);
  console.writeText("\r\n");
  if (startupAudience.callerOnStandardIo) tellCallerOnStandardIo();
  endProgram(kStartupRefusedExitCode);
}

void endOnStartupProblem(const StartupProblem& problem) {
  if (problem) startupError(problem);
}
