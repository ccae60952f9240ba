#include "door/startup_problem.h"

#include <cstdint>

#include "platform/program_exit.h"
#include "platform/services.h"

namespace {
constexpr uint8_t kBell = 7;
}  // namespace

StartupProblem startupProblem(StartupCause cause, std::initializer_list<std::string> parts) {
  StartupProblem problem{cause, {}};
  for (const std::string& part : parts) problem.message += part;
  return problem;
}

void startupError(std::initializer_list<std::string> parts) {
  startupError(startupProblem(StartupCause::content, parts));
}

void startupError(const StartupProblem& problem, int exitCode) {
  ConsoleCells& console = services().console;
  console.writeChar(kBell);
  console.writeChar(kBell);
  console.writeText(problem.message);
  console.writeText("\r\n");
  endProgram(exitCode);
}

void endOnStartupProblem(const StartupProblem& problem) {
  if (problem) startupError(problem);
}
