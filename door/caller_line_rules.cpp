/*
 * Ranks the ways a caller can reach the door and picks one for a call. The rows of one constant
 * table are tried top down, each through its own test on the options and the drop-file session,
 * and the first match is returned by reference.
 */
#include "door/caller_line_rules.h"

namespace {
constexpr CallerLineRule kCallerLineRules[] = {
    {"--socket FD", "that socket, inherited from the BBS", LineChoice::Kind::socket,
     [](const DoorOptions& options, const DoorSession&) { return options.socketFd >= 0; }, "--socket",
     [](const DoorOptions& options, const DoorSession&) { return options.socketFd; }},
    {"--stdio", "the door's standard input and output", LineChoice::Kind::standardIo,
     [](const DoorOptions& options, const DoorSession&) { return options.stdioLine; }, "--stdio"},
    {"DOOR32.SYS socket", "comm type 2 on line 1, the socket on line 2", LineChoice::Kind::socket,
     [](const DoorOptions&, const DoorSession& session) { return session.commType == kCommTypeSocket; },
     "DOOR32.SYS line 2",
     [](const DoorOptions&, const DoorSession& session) { return static_cast<int>(session.commHandle); }},
    {"serial port", "the drop file's COM port (speed 0: a local call)", LineChoice::Kind::serialPort,
     [](const DoorOptions&, const DoorSession&) { return true; }, nullptr},
};
}  // namespace

std::span<const CallerLineRule> callerLineRules() { return kCallerLineRules; }

// Row order settles conflicts: --socket 0 passes the >= 0 test and so wins over both --stdio and a
// DOOR32.SYS comm type of 2.
const CallerLineRule& callerLineRuleFor(const DoorOptions& options, const DoorSession& session) {
  for (const CallerLineRule& rule : kCallerLineRules) {
    if (rule.applies(options, session)) return rule;
  }
  return kCallerLineRules[std::size(kCallerLineRules) - 1];
}
