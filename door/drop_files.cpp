#include "door/drop_files.h"

namespace {
// One row per keyword of configuration line 1. A new kind is a row here with
// its reader in door/drop_file_readers.cpp.
constexpr DropFileKind kDropFileKinds[] = {
    {.keyword = "GAP",
     .fileName = "door.sys",
     .messages = {"DOOR.SYS not found!", "DOOR.SYS!",
                  "\xFE"
                  " ERROR: Could not read from file: ",
                  "DOOR.SYS"},
     .parseText = parseDoorSys},
    {.keyword = "PCB",
     .fileName = "pcboard.sys",
     .messages = {"PCBOARD.SYS not found!", "PCBOARD.SYS!", kReadingPrefix, "PCBOARD.SYS!"},
     .readFiles = loadPcboardSys,
     .opensForWriting = true},
    {.keyword = "SF",
     .fileName = "sfdoors.dat",
     .messages = {"SFDOORS.DAT not found!", "SFDOORS.DAT!", kReadingPrefix, "SFDOORS.DAT!"},
     .parseText = parseSfdoorsDat},
    {.keyword = "RBBS",
     .fileName = "dorinfo1.def",
     .messages = {"DORINFO1.DEF not found!", "DORINFO1.DEF!", kReadingPrefix, "DORINFO1.DEF"},
     .parseText = parseDorinfo1Def},
    {.keyword = "WC",
     .fileName = "callinfo.bbs",
     .messages = {"CALLINFO.BBS not found!", "CALLINFO.BBS!", kReadingPrefix, "CALLINFO.BBS!"},
     .parseText = parseCallinfoBbs},
    {.keyword = "TRIBBS",
     .fileName = "tribbs.sys",
     .messages = {"TRIBBS.SYS not found!", "TRIBBS.SYS!", kReadingPrefix, "TRIBBS.SYS!"},
     .parseText = parseTribbsSys},
    {.keyword = "WWIV",
     .fileName = "CHAIN.TXT",
     .messages = {"CHAIN.TXT not found!", "CHAIN.TXT!", kReadingPrefix, "CHAIN.TXT!"},
     .parseText = parseChainTxt},
    {.keyword = "DOOR32",
     .fileName = "door32.sys",
     .messages = {"DOOR32.SYS not found!", "DOOR32.SYS!", kReadingPrefix, "DOOR32.SYS!"},
     .parseText = parseDoor32Sys},
};

// A row with no reader, or two, and a keyword line 1 could never match
// (it is compared upper-cased) stop the build.
constexpr bool rowsAreSound() {
  for (const DropFileKind& kind : kDropFileKinds) {
    if ((kind.parseText == nullptr) == (kind.readFiles == nullptr)) return false;
    for (const char* letter = kind.keyword; *letter; ++letter) {
      if (*letter >= 'a' && *letter <= 'z') return false;
    }
  }
  return true;
}
static_assert(rowsAreSound(), "each drop-file kind has one reader and an upper-case keyword");
}  // namespace

std::span<const DropFileKind> dropFileKinds() { return kDropFileKinds; }

const DropFileKind* dropFileKindOf(const CountedString& keyword) {
  for (const DropFileKind& kind : kDropFileKinds) {
    if (keyword == kind.keyword) return &kind;
  }
  return nullptr;
}

std::string dropFileKeywords() {
  std::string keywords;
  for (const DropFileKind& kind : kDropFileKinds)
    keywords += (keywords.empty() ? "" : ", ") + std::string(kind.keyword);
  return keywords;
}

StartupProblem loadDropFile(const DropFileKind& kind) {
  return kind.readFiles ? kind.readFiles(kind) : loadTextDropFile(kind);
}

std::string dropFilePathFor(const DropFileKind& kind) { return doorConfig.dropFilePath + dropFileName(kind.fileName); }
