// The drop-file kinds: one row each ({keyword, file name, messages,
// reader}), the row that configuration line 1 names, and reading the drop
// file of a row into doorSession from doorConfig.dropFilePath (or stopping
// at the first problem with doorSession unchanged).
#pragma once

#include <span>
#include <string>

#include "door/drop_file_readers.h"
#include "door/session.h"
#include "door/startup_problem.h"

// Every kind, in the order the keywords are listed.
std::span<const DropFileKind> dropFileKinds();
// The kind of an upper-cased line 1 keyword; null when none has it.
const DropFileKind* dropFileKindOf(const CountedString& keyword);
// The keywords line 1 may hold, ", " between them.
std::string dropFileKeywords();

StartupProblem loadDropFile(const DropFileKind& kind);
// The drop file of `kind` as its reader looks for it (PCBOARD.SYS for PCB,
// which needs USERS beside it).
std::string dropFilePathFor(const DropFileKind& kind);
