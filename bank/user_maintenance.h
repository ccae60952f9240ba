// The sysop's adding and deleting of accounts by name. Typed names are put
// into one capitalisation first, so "john smith" finds "John Smith".
#pragma once

#include "door/session.h"
#include "platform/file_error.h"

struct TimeBankState;

// The first letter of every word (words are separated by blanks) in upper
// case, every other letter in lower case; nothing else changes.
CountedString properCaseName(const CountedString& name);

// Both loop until a blank name and leave currentAccount the caller's own.
// A new account is appended with the balance typed for it.
[[nodiscard]] FileFailure addNewUser(TimeBankState& bank);
// The gap closes: later accounts move down and are renumbered, the file gets
// one record shorter. The caller's own account is not deleted.
[[nodiscard]] FileFailure deleteUser(TimeBankState& bank);
