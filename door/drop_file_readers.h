// The drop-file readers: the parser of each text kind and the frame that
// finds, opens and reads its file, and the reader of PCBOARD.SYS with USERS.
// The parsers take the file's bytes and fill a DoorSession, so tests and
// fuzzers can hand them any bytes at all.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/session.h"
#include "door/startup_problem.h"
#include "platform/text_reader.h"

// Removes all leading, then all trailing blanks (byte 32 only).
void trimBlanks(CountedString& text);
// Every byte of a fixed-width field, zero bytes included, blanks trimmed.
CountedString copyFixedText(std::string_view field);
// The port of a "COM2:" line: its 4th character as a digit, else 0.
int16_t portDigit(const CountedString& line);
// The integer value of a text with leading blanks allowed; 0 when it is none.
int32_t integerValueOf(const CountedString& text);

// The prefixes of every reader's not-found and cannot-open messages.
inline constexpr char kNotFoundPrefix[] =
    "\xFE"
    " ERROR: ";
inline constexpr char kCannotOpenPrefix[] =
    "\xFE"
    " ERROR opening file:  ";

// The endings of one kind's start-up messages; each follows a prefix and the
// upper-cased drop-file directory.
struct DropFileMessages {
  const char* notFound;         // after "■ ERROR: "
  const char* cannotOpen;       // after "■ ERROR opening file:  "
  const char* readErrorPrefix;  // the whole prefix of the read error
  const char* readError;
};

// Text kinds: each parser reads its lines in order; a number that is no
// integer leaves `reader` failed.
using TextDropFileParser = void (*)(TextReader& reader, DoorSession& session);

void parseDoorSys(TextReader& reader, DoorSession& session);
void parseDorinfo1Def(TextReader& reader, DoorSession& session);
void parseCallinfoBbs(TextReader& reader, DoorSession& session);
void parseSfdoorsDat(TextReader& reader, DoorSession& session);
void parseChainTxt(TextReader& reader, DoorSession& session);
void parseTribbsSys(TextReader& reader, DoorSession& session);
void parseDoor32Sys(TextReader& reader, DoorSession& session);

struct TextDropFileKind {
  const char* fileName;  // as the reader names it; matched regardless of case
  DropFileMessages messages;
  TextDropFileParser parse;
};

extern const TextDropFileKind kDoorSys;
extern const TextDropFileKind kDorinfo1Def;
extern const TextDropFileKind kCallinfoBbs;
extern const TextDropFileKind kSfdoorsDat;
extern const TextDropFileKind kChainTxt;
extern const TextDropFileKind kTribbsSys;
extern const TextDropFileKind kDoor32Sys;

// The drop file of a kind in dropFilePath: its own name, or the one that
// --drop gave (a file is read as the configured kind whatever its name).
std::string dropFileName(const char* kindFileName);
// One of the kind's message texts, which begin with its file's name; naming
// the file that --drop gave when there is one.
std::string dropFileMessage(const char* text, const char* kindFileName);

// The common frame: the file in dropFilePath must exist, open and parse into
// doorSession; otherwise the kind's start-up problem, doorSession unchanged.
StartupProblem loadTextDropFile(const TextDropFileKind& kind);
// The frame's last step on bytes already read.
StartupProblem parseTextDropFile(const TextDropFileKind& kind, std::string bytes);
// The same, ending the program on the problem.
void applyTextDropFile(const TextDropFileKind& kind, std::string bytes);

// PCBOARD.SYS is one 128-byte record; USERS holds 400-byte records.
constexpr size_t kPcboardSysSize = 128;
constexpr size_t kUsersRecordSize = 400;

// Sets the fields PCBOARD.SYS gives and its USERS record number. False when
// `bytes` is shorter than the record.
bool applyPcboardSys(std::string_view bytes, DoorSession& session, int16_t& usersRecord);
// Where USERS record `number` (counted from 1) starts; -1 for 0 and below.
int64_t usersRecordOffset(int16_t number);
// Sets the fields of the caller's USERS record. False when `bytes` is
// shorter than the record.
bool applyUsersRecord(std::string_view bytes, DoorSession& session);

// PCBOARD.SYS and its USERS file in dropFilePath into doorSession, or the
// first problem with doorSession unchanged.
constexpr char kPcboardFileName[] = "pcboard.sys";
StartupProblem loadPcboardSys();
