#include "door/drop_file_readers.h"

#include <algorithm>

#include "door/session.h"
#include "door/startup_problem.h"
#include "platform/files.h"
#include "platform/program_exit.h"

void trimBlanks(CountedString& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == CountedString::npos) {
    text.clear();
    return;
  }
  // The front is cut first and the end is then searched in the shortened text: "  AB " becomes "AB
  // ", its last non-blank is at 1, and the erase from 2 leaves "AB". The early return above
  // guarantees that a non-blank exists.
  text.erase(0, first);
  text.erase(text.find_last_not_of(' ') + 1);
}

CountedString copyFixedText(std::string_view field) {
  // The field is cut to kMaxTextLength before the trim, so leading blanks count towards the limit.
  CountedString text(field.substr(0, kMaxTextLength));
  trimBlanks(text);
  return text;
}

int16_t portDigit(const CountedString& line) {
  // The length test comes first so that index 3 exists. A short line, a non-digit and "COM0:" all
  // end as 0, which the DOOR.SYS and CALLINFO.BBS parsers treat as a local call.
  if (line.size() < 4 || line[3] < '0' || line[3] > '9') return 0;
  return static_cast<int16_t>(line[3] - '0');
}

int32_t integerValueOf(const CountedString& text) {
  size_t start = text.find_first_not_of(' ');
  int32_t value = 0;
  // Text that is no integer gives 0 here and does not fail any TextReader. Parsers use this for
  // lines that may hold a word or nothing, and readLineNumber where a bad number must refuse the
  // file.
  if (start == CountedString::npos || !parseDosInteger(text.substr(start), value)) return 0;
  return value;
}

namespace {
// 16-bit fields keep the low 16 bits of a number.
int16_t low16(int32_t value) { return static_cast<int16_t>(value); }

// Some BBSes write seconds, or a large constant, as the minutes left.
constexpr int32_t kMinutesInADay = 24 * 60;

// Digits (after an optional plus) too many for 32 bits: a BBS's "unlimited",
// not a damaged line.
bool beyond32Bits(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty() || token.find_first_not_of("0123456789") != std::string_view::npos) return false;
  int32_t value = 0;
  return !parseDosInteger(std::string(token), value);
}

// A line of minutes (or seconds) read as readLineNumber reads it, except
// that a figure beyond 32 bits is `huge`.
int32_t readTimeNumber(TextReader& reader, std::string token, int32_t huge) {
  int32_t value = 0;
  if (token.empty() || parseDosInteger(token, value)) return value;
  if (beyond32Bits(token)) return huge;
  reader.fail();
  return 0;
}
int32_t readMinutes(TextReader& reader) { return readTimeNumber(reader, reader.readLineToken(), kMinutesInADay); }

// CALLINFO.BBS line 2 codes the speed. Today's BBSes add 6 for 38400 and
// 7 and up for any other rate, which they write on line 31; an unknown code
// leaves the speed alone.
int32_t callinfoSpeed(int32_t code, const CountedString& rateLine, int32_t current) {
  switch (code) {
    case 0:
      return 2400;
    case 1:
      return 300;
    case 2:
      return 1200;
    case 3:
      return 9600;
    case 4:
      return 19200;
    case 5:
      return 0;
    case 6:
      return 38400;
  }
  // Codes 0 to 6 have returned by now. Code 7 with "57600" on the rate line gives 57600; code 7
  // with an empty line, or a negative code, gives 0 here and so keeps `current`.
  int32_t rate = code > 6 ? integerValueOf(rateLine) : 0;
  return rate != 0 ? rate : current;
}

// CALLINFO.BBS line 29: "COM2", or the bare "2" that some BBSes write.
int16_t callinfoPort(const CountedString& line) {
  // The bare number is tried first: "2" gives 2 at once. "COM2" is no integer, so it gives 0 and
  // falls to portDigit, which finds the 2 at index 3. A bare "0" is too short for portDigit and
  // stays 0.
  int32_t bare = integerValueOf(line);
  return bare != 0 ? low16(bare) : portDigit(line);
}

int16_t littleEndian16(std::string_view bytes, size_t offset) {
  // Both bytes go through uint8_t because a plain char may be signed, and a negative low byte
  // would overwrite the high one in the OR. Bytes 2C 01 give 0x012C, or 300; FF FF gives -1. The
  // offset and the byte after it must lie inside `bytes`; the caller checks the size.
  auto low = static_cast<uint8_t>(bytes[offset]);
  auto high = static_cast<uint8_t>(bytes[offset + 1]);
  return static_cast<int16_t>(low | high << 8);
}
}  // namespace

std::string dropFileName(const DoorConfig& config, const char* kindFileName) {
  return config.dropFileName.empty() ? std::string(kindFileName) : config.dropFileName;
}

std::string dropFileMessage(const DoorConfig& config, const char* text, const char* kindFileName) {
  std::string message = text;
  const std::string kindName = upperCase(kindFileName);
  // Only a text that begins with the kind's own name is changed. With --drop naming "my.sys",
  // "DOOR.SYS not found!" becomes "my.sys not found!". A new row's texts must therefore start with
  // its fileName in upper case, or the message would name the wrong file.
  if (!config.dropFileName.empty() && message.compare(0, kindName.size(), kindName) == 0) {
    message.replace(0, kindName.size(), config.dropFileName);
  }
  return message;
}

StartupProblem parseTextDropFile(const DropFileKind& kind, const DoorConfig& config, std::string bytes,
                                 DoorSession& session) {
  TextReader reader(std::move(bytes));
  // Parsed into a copy, so a damaged file leaves nothing half-read behind.
  DoorSession parsed = session;
  kind.parseText(reader, parsed);
  // One test after the whole parse is enough, because the parsers do not stop at a bad number:
  // they run on to their last line, and what they filled is dropped here.
  if (reader.failed()) {
    return startupProblem(StartupCause::content, {kind.messages.readErrorPrefix, nativePath(config.dropFilePath),
                                                  dropFileMessage(config, kind.messages.readError, kind.fileName)});
  }
  session = std::move(parsed);
  return {};
}

namespace {
// The common frame of the text kinds: the file must exist, open and parse;
// otherwise the kind's start-up problem, `session` unchanged.
StartupProblem loadTextDropFile(const DropFileKind& kind, const DoorConfig& config, FileSystem& files,
                                DoorSession& session) {
  // As the sysop gave it, with Linux separators.
  const CountedString shownPath = nativePath(config.dropFilePath);
  const std::string path = config.dropFilePath + dropFileName(config, kind.fileName);
  if (!fileExists(path, files)) {
    return startupProblem(StartupCause::missing,
                          {kNotFoundPrefix, shownPath, dropFileMessage(config, kind.messages.notFound, kind.fileName)});
  }
  std::string bytes;
  int error = readWholeFile(path, bytes, files);
  // A disk read error is sorted out before the general test below, which it would also satisfy, so
  // that the sysop reads of a failed read and not of a failed open.
  if (error == dosError::diskReadError) {
    return startupProblem(StartupCause::unreadable, {kind.messages.readErrorPrefix, shownPath,
                                                     dropFileMessage(config, kind.messages.readError, kind.fileName)});
  }
  if (error != 0) {
    return startupProblem(StartupCause::unopenable, {kCannotOpenPrefix, shownPath,
                                                     dropFileMessage(config, kind.messages.cannotOpen, kind.fileName)});
  }
  return parseTextDropFile(kind, config, std::move(bytes), session);
}

// The numbers at the line ends are the file's line numbers.
void parseDoorSys(TextReader& reader, DoorSession& session) {
  session.comPort = portDigit(reader.readLineText());  // 1
  if (session.comPort != 0) {
    session.baudRate = reader.readLineNumber();  // 2
  } else {
    reader.skipLines(1);  // COM0: is a local call whatever the speed says
    session.baudRate = 0;
  }
  reader.skipLines(1);                                               // 3
  session.nodeNumber = low16(reader.readLineNumber());               // 4
  reader.skipLines(5);                                               // 5-9
  session.userName = reader.readLineText();                          // 10
  session.city = reader.readLineText();                              // 11
  session.phoneNumber = reader.readLineText();                       // 12
  reader.skipLines(2);                                               // 13-14
  session.securityLevel = low16(reader.readLineNumber());            // 15
  reader.skipLines(3);                                               // 16-18
  session.minutesLeft = low16(readMinutes(reader));                  // 19
  session.ansi = reader.readLineText() == "GR";                      // 20
  reader.skipLines(5);                                               // 21-25
  session.userNumber = integerValueOf(reader.readLineText());        // 26: the user's record number
  reader.skipLines(9);                                               // 27-35
  session.alias = reader.readLineText();                             // 36
  reader.skipLines(1);                                               // 37
  if (reader.readLineText() == "Y") session.errorCorrecting = true;  // 38
}

void parseDorinfo1Def(TextReader& reader, DoorSession& session) {
  reader.skipLines(3);                                 // 1-3
  session.comPort = portDigit(reader.readLineText());  // 4
  session.baudRate = reader.readLineNumber();          // 5: "2400 BAUD,N,8,1"
  reader.skipLines(1);                                 // 6
  CountedString firstPart = reader.readLineText();     // 7
  CountedString secondPart = reader.readLineText();    // 8
  session.userName = (firstPart + " " + secondPart).substr(0, kMaxTextLength);
  session.alias = session.userName;
  session.city = reader.readLineText();                    // 9
  session.ansi = reader.readLineText() == "1";             // 10
  session.securityLevel = low16(reader.readLineNumber());  // 11
  session.minutesLeft = low16(readMinutes(reader));        // 12
}

void parseCallinfoBbs(TextReader& reader, DoorSession& session) {
  session.userName = reader.readLineText();  // 1
  session.alias = session.userName;
  int32_t speedCode = integerValueOf(reader.readLineText());                             // 2
  session.city = reader.readLineText();                                                  // 3
  session.securityLevel = low16(reader.readLineNumber());                                // 4
  session.minutesLeft = low16(readMinutes(reader));                                      // 5
  session.ansi = reader.readLineText() == "COLOR";                                       // 6
  reader.skipLines(10);                                                                  // 7-16
  session.phoneNumber = reader.readLineText();                                           // 17
  reader.skipLines(11);                                                                  // 18-28
  session.comPort = callinfoPort(reader.readLineText());                                 // 29
  reader.skipLines(1);                                                                   // 30
  session.baudRate = callinfoSpeed(speedCode, reader.readLineText(), session.baudRate);  // 31
  // Port 0 is a call at the BBS's own keyboard, as DOOR.SYS's COM0: is.
  if (session.comPort == 0) session.baudRate = 0;
  reader.skipLines(1);                                                               // 32
  if (reader.readLineText() != "Normal Connection") session.errorCorrecting = true;  // 33
  reader.skipLines(1);                                                               // 34
  session.nodeNumber = low16(reader.readLineNumber());                               // 35
}

void parseSfdoorsDat(TextReader& reader, DoorSession& session) {
  session.userNumber = integerValueOf(reader.readLineText());  // 1
  session.userName = reader.readLineText();                    // 2
  session.alias = session.userName;
  reader.skipLines(2);                                                  // 3-4
  session.baudRate = reader.readLineNumber();                           // 5
  session.comPort = low16(reader.readLineNumber());                     // 6
  session.minutesLeft = low16(readMinutes(reader));                     // 7
  reader.skipLines(2);                                                  // 8-9
  session.ansi = reader.readLineText() == "TRUE";                       // 10
  session.securityLevel = low16(reader.readLineNumber());               // 11
  reader.skipLines(9);                                                  // 12-20
  if (reader.readLineText() == "TRUE") session.errorCorrecting = true;  // 21
  reader.skipLines(2);                                                  // 22-23
  session.nodeNumber = low16(reader.readLineNumber());                  // 24
}

// The BBS writes the seconds left with two decimals ("2580.00"); the
// fraction is dropped. Plain integers read as usual.
int32_t chainSecondsLeft(TextReader& reader) {
  std::string token = reader.readLineToken();
  size_t point = token.find('.');
  if (point != std::string::npos && point > 0 &&
      token.find_first_not_of("0123456789", point + 1) == std::string::npos) {
    token.resize(point);
  }
  return readTimeNumber(reader, token, kMinutesInADay * 60);
}

// A call at the BBS's own keyboard gives "KB" for its speed: local mode.
int32_t chainSpeed(TextReader& reader) {
  std::string token = reader.readLineToken();
  int32_t speed = 0;
  // "KB" and an empty token skip the parse and leave the speed at 0. Any other word fails the file
  // instead of passing for a local call.
  if (!token.empty() && token != "KB" && !parseDosInteger(token, speed)) reader.fail();
  return speed;
}

void parseChainTxt(TextReader& reader, DoorSession& session) {
  // Read as text and converted leniently, so a user number that is no integer becomes 0 and the
  // rest of the file still counts.
  session.userNumber = integerValueOf(reader.readLineText());  // 1
  session.alias = reader.readLineText();                       // 2
  session.userName = reader.readLineText();                    // 3
  reader.skipLines(7);                                         // 4-10
  session.securityLevel = low16(reader.readLineNumber());      // 11
  reader.skipLines(2);                                         // 12-13
  session.ansi = reader.readLineText() == "1";                 // 14
  reader.skipLines(1);                                         // 15
  // Seconds left; divided before the value is cut to 16 bits.
  session.minutesLeft = low16(chainSecondsLeft(reader) / 60);  // 16
  reader.skipLines(3);                                         // 17-19
  session.baudRate = chainSpeed(reader);                       // 20
  session.comPort = low16(reader.readLineNumber());            // 21
}

void parseTribbsSys(TextReader& reader, DoorSession& session) {
  session.userNumber = integerValueOf(reader.readLineText());        // 1: the user's record number
  session.userName = reader.readLineText();                          // 2
  reader.skipLines(1);                                               // 3
  session.securityLevel = low16(reader.readLineNumber());            // 4
  reader.skipLines(1);                                               // 5
  session.ansi = reader.readLineText() == "Y";                       // 6
  session.minutesLeft = low16(readMinutes(reader));                  // 7
  reader.skipLines(3);                                               // 8-10
  session.nodeNumber = low16(reader.readLineNumber());               // 11
  session.comPort = low16(reader.readLineNumber());                  // 12
  session.baudRate = reader.readLineNumber();                        // 13
  reader.skipLines(2);                                               // 14-15
  if (reader.readLineText() == "Y") session.errorCorrecting = true;  // 16
  reader.skipLines(2);                                               // 17-18
  session.alias = reader.readLineText();                             // 19
}

// Comm type, DOOR32.SYS line 1: how the BBS hands the caller over.
constexpr int16_t kLocalCommType = 0;
constexpr int16_t kSerialCommType = 1;
// Line 10, the emulation: a digit, or the word some BBSes write for it
// ("ANSI", "ASCII": Maximus NG), read as the digit it stands for.
constexpr int32_t kAsciiEmulation = 0;
int32_t door32Emulation(TextReader& reader) {
  static constexpr const char* kEmulationWords[] = {"ASCII", "ANSI", "AVATAR", "RIP"};
  const std::string token = reader.readLineToken();
  const CountedString word = upperCase(token);
  for (int32_t number = 0; number < 4; ++number) {
    // The index is the result, so the order of the word list is the coding: "ansi" is upper-cased,
    // matches at 1 and returns 1. The loop bound of 4 must follow the length of the list.
    if (word == kEmulationWords[number]) return number;
  }
  int32_t number = 0;
  // No word matched, so the token must be a digit form such as "3". An empty token stays 0, which
  // is ASCII; an unknown word fails the file.
  if (!token.empty() && !parseDosInteger(token, number)) reader.fail();
  return number;
}

void parseDoor32Sys(TextReader& reader, DoorSession& session) {
  session.commType = low16(reader.readLineNumber());  // 1
  session.commHandle = reader.readLineNumber();       // 2
  int32_t speed = reader.readLineNumber();            // 3
  session.baudRate = session.commType == kLocalCommType ? 0 : speed;
  // A serial hand-over names the port by its number on line 2.
  if (session.commType == kSerialCommType) session.comPort = low16(session.commHandle);
  reader.skipLines(1);                                         // 4: BBS name
  session.userNumber = integerValueOf(reader.readLineText());  // 5
  CountedString realName = reader.readLineText();              // 6
  session.alias = reader.readLineText();                       // 7
  session.userName = realName.empty() ? session.alias : realName;
  session.securityLevel = low16(reader.readLineNumber());                          // 8
  session.minutesLeft = low16(std::min(readMinutes(reader), kMinutesInADay));      // 9
  // 0 ASCII; ANSI, Avatar, RIP and the richest modes all take ANSI colour.
  session.ansi = door32Emulation(reader) != kAsciiEmulation;  // 10
  session.nodeNumber = low16(reader.readLineNumber());        // 11
}

}  // namespace

bool applyPcboardSys(std::string_view bytes, DoorSession& session, int16_t& usersRecord) {
  if (bytes.size() < kPcboardSysSize) return false;
  session.errorCorrecting = bytes[10] == '1';  // the "-1" of a true flag
  session.ansi = bytes[11] == 'Y';
  session.baudRate = integerValueOf(copyFixedText(bytes.substr(18, 5)));  // "Local" gives 0
  usersRecord = littleEndian16(bytes, 23);
  session.userNumber = usersRecord > 0 ? usersRecord : 0;
  session.userName = copyFixedText(bytes.substr(84, 25));
  session.alias = session.userName;
  session.minutesLeft = littleEndian16(bytes, 109);
  session.nodeNumber = static_cast<uint8_t>(bytes[111]);
  session.comPort = static_cast<int16_t>(static_cast<uint8_t>(bytes[125]) - '0');
  return true;
}

int64_t usersRecordOffset(int16_t number) {
  // Records are counted from 1, so number 1 starts at 0 and number 3 at 800. The -1 is a marker
  // the caller must test before seeking.
  if (number < 1) return -1;
  return static_cast<int64_t>(number - 1) * static_cast<int64_t>(kUsersRecordSize);
}

bool applyUsersRecord(std::string_view bytes, DoorSession& session) {
  if (bytes.size() < kUsersRecordSize) return false;
  session.city = copyFixedText(bytes.substr(25, 24));
  session.phoneNumber = copyFixedText(bytes.substr(61, 13));
  // This is the one kind whose security level comes from a second file; the byte is read as
  // unsigned, giving 0 to 255.
  session.securityLevel = static_cast<uint8_t>(bytes[107]);
  return true;
}

namespace {
StartupProblem loadPcboardSys(const DropFileKind& kind, const DoorConfig& config, FileSystem& files,
                              DoorSession& session) {
  // As the sysop gave it, with Linux separators.
  const CountedString shownPath = nativePath(config.dropFilePath);
  const std::string pcboardPath = config.dropFilePath + dropFileName(config, kind.fileName);
  // Both files must be there before either is opened.
  if (!fileExists(pcboardPath, files)) {
    return startupProblem(StartupCause::missing,
                          {kNotFoundPrefix, shownPath, dropFileMessage(config, kind.messages.notFound, kind.fileName)});
  }
  // --drop renames only PCBOARD.SYS. USERS keeps its fixed name and is looked for in the same
  // folder, so its messages need no dropFileMessage.
  if (!fileExists(config.dropFilePath + "USERS", files)) {
    return startupProblem(StartupCause::missing, {kNotFoundPrefix, shownPath, "USERS not found!"});
  }

  // Both files fill this copy. A fault in USERS, found after PCBOARD.SYS was applied, thus cannot
  // leave the session with half a caller.
  DoorSession caller = session;
  int16_t usersRecord = 0;
  {
    RecordFile file(files);
    if (file.open(pcboardPath) != 0) {
      return startupProblem(
          StartupCause::unopenable,
          {kCannotOpenPrefix, shownPath, dropFileMessage(config, kind.messages.cannotOpen, kind.fileName)});
    }
    std::string record(kPcboardSysSize, '\0');
    bool read = file.readAt(0, record.data(), record.size()) == 0;
    // The close runs even when the read failed, and its own failure counts as a read error too.
    bool closed = file.close() == 0;
    // The order matters: the record is applied only after a good read and close, since until then
    // the buffer may still hold its zero bytes. Applying it also yields the record number that the
    // USERS step needs.
    if (!read || !closed || !applyPcboardSys(record, caller, usersRecord)) {
      return startupProblem(
          StartupCause::unreadable,
          {kind.messages.readErrorPrefix, shownPath, dropFileMessage(config, kind.messages.readError, kind.fileName)});
    }
  }
  {
    RecordFile file(files);
    if (file.open(config.dropFilePath + "users") != 0) {
      return startupProblem(StartupCause::unopenable, {kCannotOpenPrefix, shownPath, "USERS!"});
    }
    int64_t offset = usersRecordOffset(usersRecord);
    std::string record(kUsersRecordSize, '\0');
    // A record number of 0 or below gives offset -1, which stops the read here. It is then
    // reported as a USERS read error after the file has been closed.
    bool read = offset >= 0 && file.readAt(offset, record.data(), record.size()) == 0;
    bool closed = file.close() == 0;
    if (!read || !closed || !applyUsersRecord(record, caller)) {
      return startupProblem(StartupCause::unreadable, {kReadingPrefix, shownPath, "USERS!"});
    }
  }
  // Reached only when both records were read and applied.
  session = std::move(caller);
  return {};
}

// One row per keyword of configuration line 1. A new kind is a row here with
// its reader above.
//
// The user numbers are the caller's record in the BBS's user file, as the
// BBSes write them (Synchronet's src/sbbs3/xtrn_sec.cpp, xtrndat; WWIV's
// bbs/dropfile.cpp): DOOR.SYS line 26, SFDOORS.DAT and TRIBBS.SYS line 1,
// PCBOARD.SYS's user record at byte 23, CHAIN.TXT line 1, DOOR32.SYS line 5.
// DOOR32.SYS line 7 is the name the caller logs on with: Synchronet's alias
// (xtrndat writes it unless the program is set to real names; newuser.cpp
// refuses an alias already in use), WWIV's user name (bbs/dropfile.cpp;
// bbs/newuser.cpp's check_name refuses one in use), ENiGMA's username
// (core/dropfile.js), Maximus NG's user name (max/dropfile.c,
// Write_Door32Sys, which writes it on lines 6 and 7 alike). Line 6, the
// real name, may repeat on Synchronet (unless its new-user settings forbid
// duplicate real names), WWIV (it only has to be non-empty) and ENiGMA.
constexpr DropFileKind kDropFileKinds[] = {
    {.keyword = "GAP",
     .fileName = "door.sys",
     .messages = {"DOOR.SYS not found!", "DOOR.SYS!",
                  "\xFE"
                  " ERROR: Could not read from file: ",
                  "DOOR.SYS"},
     .parseText = parseDoorSys,
     .nameLine = "line 10",
     .aliasLine = "line 36",
     .userNumberLine = "line 26",
     .levelLine = "line 15"},
    {.keyword = "PCB",
     .fileName = "pcboard.sys",
     .messages = {"PCBOARD.SYS not found!", "PCBOARD.SYS!", kReadingPrefix, "PCBOARD.SYS!"},
     .readFiles = loadPcboardSys,
     .opensForWriting = true,
     .nameLine = "byte 84",
     .userNumberLine = "byte 23",
     .levelLine = "USERS byte 107"},
    {.keyword = "SF",
     .fileName = "sfdoors.dat",
     .messages = {"SFDOORS.DAT not found!", "SFDOORS.DAT!", kReadingPrefix, "SFDOORS.DAT!"},
     .parseText = parseSfdoorsDat,
     .nameLine = "line 2",
     .userNumberLine = "line 1",
     .levelLine = "line 11"},
    {.keyword = "RBBS",
     .fileName = "dorinfo1.def",
     .messages = {"DORINFO1.DEF not found!", "DORINFO1.DEF!", kReadingPrefix, "DORINFO1.DEF"},
     .parseText = parseDorinfo1Def,
     .nameLine = "lines 7 and 8",
     .levelLine = "line 11"},
    {.keyword = "WC",
     .fileName = "callinfo.bbs",
     .messages = {"CALLINFO.BBS not found!", "CALLINFO.BBS!", kReadingPrefix, "CALLINFO.BBS!"},
     .parseText = parseCallinfoBbs,
     .nameLine = "line 1",
     .levelLine = "line 4"},
    {.keyword = "TRIBBS",
     .fileName = "tribbs.sys",
     .messages = {"TRIBBS.SYS not found!", "TRIBBS.SYS!", kReadingPrefix, "TRIBBS.SYS!"},
     .parseText = parseTribbsSys,
     .nameLine = "line 2",
     .aliasLine = "line 19",
     .userNumberLine = "line 1",
     .levelLine = "line 4"},
    {.keyword = "WWIV",
     .fileName = "CHAIN.TXT",
     .messages = {"CHAIN.TXT not found!", "CHAIN.TXT!", kReadingPrefix, "CHAIN.TXT!"},
     .parseText = parseChainTxt,
     .nameLine = "line 3",
     .aliasLine = "line 2",
     .userNumberLine = "line 1",
     .levelLine = "line 11"},
    {.keyword = "DOOR32",
     .fileName = "door32.sys",
     .messages = {"DOOR32.SYS not found!", "DOOR32.SYS!", kReadingPrefix, "DOOR32.SYS!"},
     .parseText = parseDoor32Sys,
     .nameLine = "line 6",
     .aliasLine = "line 7",
     .userNumberLine = "line 5",
     .levelLine = "line 8",
     .keysOnLogin = true},
};

// A row with no reader, or two, and a keyword line 1 could never match
// (it is compared upper-cased) stop the build.
constexpr bool rowsAreSound() {
  for (const DropFileKind& kind : kDropFileKinds) {
    // The two null tests are equal when both readers are missing or both are set, and either case
    // makes the row ambiguous for loadDropFile, which picks by readFiles alone.
    if ((kind.parseText == nullptr) == (kind.readFiles == nullptr)) return false;
    for (const char* letter = kind.keyword; *letter; ++letter) {
      if (*letter >= 'a' && *letter <= 'z') return false;
    }
  }
  return true;
}
static_assert(rowsAreSound(), "each drop-file kind has one reader and an upper-case keyword");
}  // namespace

// The table has static storage, so the span and the row references taken from it stay valid for
// the whole run.
std::span<const DropFileKind> dropFileKinds() { return kDropFileKinds; }

StartupProblem loadDropFile(const DropFileKind& kind, const DoorConfig& config, FileSystem& files,
                            DoorSession& session) {
  // A null readFiles means that parseText is set, which rowsAreSound has proved for the table's
  // rows. A row built elsewhere has to keep the same rule, since the common frame calls parseText
  // without testing it.
  return kind.readFiles ? kind.readFiles(kind, config, files, session) : loadTextDropFile(kind, config, files, session);
}
