// Who the caller is, in what the BBS vouches for: the name that keys the
// caller's account (the BBS's unique login where the drop file gives one),
// the BBS's user number that binds the account to its user, and the rule
// that opens the sysop's menu, which asks the BBS's word (the user number
// or the security level) and not only a name a new user could take.
#pragma once

#include <string>

#include "door/drop_file_readers.h"
#include "door/session.h"

// The name of the caller's account as `kind` gives it, read into `session`:
// on a kind that keys on the login (DOOR32.SYS), the login unless
// --real-name; otherwise the name, or with --alias the alias.
CountedString accountNameOf(const DropFileKind& kind, const DoorOptions& options, const DoorSession& session);
// Where that name comes from, for --check: "DOOR32.SYS line 7, the login";
// `kind` nullptr: a local logon.
std::string accountNameSource(const DropFileKind* kind, const DoorOptions& options);

// Who gets the sysop's menu: the caller whose account name is configuration
// line 4 (letter case counts) and, where the rule asks for them, with the
// user number of --sysop-user or a level at or above --sysop-level.
struct SysopRule {
  bool off = false;         // nobody gets the menu
  bool nameAlone = false;   // the name decides (the classic kinds, a local logon)
  int32_t userNumber = -1;  // the number that opens it; -1: not asked
  int32_t level = -1;       // the lowest level that opens it; -1: not asked
  std::string description;  // the rule in words, for --check
};
// `kind` nullptr: a local logon, at the sysop's own console.
SysopRule sysopRuleFor(const DropFileKind* kind, const DoorOptions& options, const DoorConfig& config);
bool sysopRuleAdmits(const SysopRule& rule, const DoorConfig& config, const DoorSession& session);
