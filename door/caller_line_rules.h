// The ways a caller reaches the door, one row each, in the order start-up
// tries them: the first whose rule applies chooses the caller's line
// (chooseCallerLine, door/startup.h). --help, the manual page and the
// README's list name the rows in this order.
#pragma once

#include <span>

#include "door/session.h"
#include "platform/line_device.h"

constexpr int16_t kCommTypeSocket = 2;  // DOOR32.SYS line 1

struct CallerLineRule {
  const char* name;  // as --help, the manual page and the README name it
  const char* help;  // its line in --help
  LineChoice::Kind kind;
  bool (*applies)(const DoorOptions& options, const DoorSession& session);
  // What --check names as its source ("--socket"); nullptr for the port.
  const char* givenBy;
  // The descriptor a socket's rule names; nullptr for the other kinds.
  int (*socketFd)(const DoorOptions& options, const DoorSession& session) = nullptr;
};

// Every rule; the last applies to every call.
std::span<const CallerLineRule> callerLineRules();
// The first rule that applies.
const CallerLineRule& callerLineRuleFor(const DoorOptions& options, const DoorSession& session);
