// The drop-file readers and the table of kinds beside them: the parser of
// each text kind and the frame that finds, opens and reads its file, the
// reader of PCBOARD.SYS with USERS, and one row per kind naming its reader.
// A reader takes where the file is (a DoorConfig), the file system to read
// it through and the session to read it into, so tests and fuzzers hand it
// values, and a parser takes the file's bytes, so they can hand it any bytes
// at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "door/session.h"
#include "door/startup_problem.h"
#include "platform/file_system.h"
#include "platform/text_reader.h"

// Removes all leading, then all trailing blanks (byte 32 only).
void trimBlanks(CountedString& text);
// Every byte of a fixed-width field, zero bytes included, blanks trimmed.
CountedString copyFixedText(std::string_view field);
// The port of a "COM2:" line: its 4th character as a digit, else 0.
int16_t portDigit(const CountedString& line);
// The integer value of a text with leading blanks allowed; 0 when it is none.
int32_t integerValueOf(const CountedString& text);

// The prefixes of the readers' not-found, cannot-open and read-error messages.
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

inline constexpr char kReadingPrefix[] =
    "\xFE"
    " ERROR reading from file: ";

struct DropFileKind;

// A text kind's parser: reads the file's lines in order into `session`; a
// number that is no integer leaves `reader` failed.
using TextDropFileParser = void (*)(TextReader& reader, DoorSession& session);
// The reader of a kind whose files are no lines of text: it finds, opens and
// reads them itself, in the folder `config` names and through `files`, into
// `session`, or returns the first problem with `session` unchanged.
using DropFileFilesReader = StartupProblem (*)(const DropFileKind& kind, const DoorConfig& config, FileSystem& files,
                                               DoorSession& session);

// One kind of drop file: its row in the table of door/drop_file_readers.cpp.
struct DropFileKind {
  const char* keyword;   // configuration line 1, in upper case
  const char* fileName;  // as the reader names it; matched regardless of case
  DropFileMessages messages;
  // Its reader, exactly one of the two: a text kind's parser, which the
  // common frame (loadTextDropFile) runs on the file, or a reader of its own.
  TextDropFileParser parseText = nullptr;
  DropFileFilesReader readFiles = nullptr;
  bool opensForWriting = false;  // its files are opened for reading and writing
  // Where it gives who the caller is, as --check names it ("line 7"). The
  // name is the session's userName; the alias line is nullptr when the
  // kind has none of its own, the user number's when it gives none.
  const char* nameLine = nullptr;
  const char* aliasLine = nullptr;
  const char* userNumberLine = nullptr;
  const char* levelLine = nullptr;
  // The alias line is the BBS's login, unique there and never chosen again
  // by another user: it keys the caller's account, and a name alone opens
  // no sysop menu (DOOR32.SYS).
  bool keysOnLogin = false;
};

// Every kind, one row per keyword of configuration line 1, in the order
// the keywords are listed. Each row names its reader, which is defined
// beside the table and nowhere declared: the row is the kind.
std::span<const DropFileKind> dropFileKinds();

// The drop file of a kind in config.dropFilePath: its own name, or the one
// that --drop gave (a file is read as the configured kind whatever its name).
std::string dropFileName(const DoorConfig& config, const char* kindFileName);
// One of the kind's message texts, which begin with its file's name; naming
// the file that --drop gave when there is one.
std::string dropFileMessage(const DoorConfig& config, const char* text, const char* kindFileName);

// The drop file of `kind` in the folder of `config`, read through `files`
// by the kind's reader into `session` (whose fields it leaves where the file
// gives none); on a problem `session` is unchanged. A text kind's file must
// exist, open and parse.
StartupProblem loadDropFile(const DropFileKind& kind, const DoorConfig& config, FileSystem& files,
                            DoorSession& session);
// A text kind's last step, on bytes already read.
StartupProblem parseTextDropFile(const DropFileKind& kind, const DoorConfig& config, std::string bytes,
                                 DoorSession& session);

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
