// The converter's commands on the accounts of the current directory, for a
// sysop who moves accounts to the names the door keys them by now (the
// BBS's logins): --rename OLD NEW and --unbind NAME. Each is one step of the
// account file (account/account_file.h): under the lock, journaled and
// logged in KELVARO.LOG, so a door that runs meanwhile waits for it.
#pragma once

#include <optional>
#include <string>

#include "platform/file_error.h"
#include "platform/file_system.h"

// A name as the host gives it (UTF-8) in CP437, the accounts' characters;
// nothing when a character has no CP437 form or the UTF-8 is broken.
std::optional<std::string> accountNameFromUtf8(const std::string& utf8);

// Each says what it did on standard output, or why not on standard error,
// and returns the exit code: 0 done, 1 refused; or the file error that
// stopped it, for the converter's top to end on.
FileResult<int> renameAccountCommand(const std::string& oldName, const std::string& newName, FileSystem& files);
FileResult<int> unbindAccountCommand(const std::string& name, FileSystem& files);
