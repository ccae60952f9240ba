// The drop-file kinds as configuration line 1 names them: the row of a
// keyword, the keywords line 1 may hold, and where a kind's file lies. The
// rows themselves sit beside their readers (door/drop_file_readers.h).
#pragma once

#include <string>

#include "door/drop_file_readers.h"
#include "door/session.h"

// The kind of an upper-cased line 1 keyword; null when none has it.
const DropFileKind* dropFileKindOf(const CountedString& keyword);
// The keywords line 1 may hold, ", " between them.
std::string dropFileKeywords();

// The drop file of `kind` as its reader looks for it in the folder of
// `config` (PCBOARD.SYS for PCB, which needs USERS beside it).
std::string dropFilePathFor(const DropFileKind& kind, const DoorConfig& config);
