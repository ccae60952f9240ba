// The state of the current call and the door configuration: single records
// that live for the whole run. Start-up's steps build them as values and
// doorStartup assigns them once (door/startup.h); the program reads them
// here, and changes a field afterwards only through the named functions
// below.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Texts are CP437 byte strings of at most 255 characters.
using CountedString = std::string;
// The letters a-z as A-Z; every other byte as it is.
CountedString upperCase(const CountedString& text);

struct DoorSession {
  CountedString userName;
  CountedString firstName;
  CountedString doorTitle;
  CountedString city;
  CountedString phoneNumber;
  bool ansi = true;
  int16_t securityLevel = 0;
  int32_t baudRate = 0;  // 0: local mode
  int16_t minutesLeft = 60;
  CountedString alias;
  bool errorCorrecting = false;
  int16_t nodeNumber = 1;
  int16_t comPort = 0;
  // The caller's record in the BBS's user file (DOOR32.SYS line 5, CHAIN.TXT
  // line 1, ...: the kind's userNumberLine); 0 when the drop file gives none.
  int32_t userNumber = 0;
  // The name that keys the caller's account: DOOR32.SYS's login (line 7)
  // unless --real-name, else the name (or with --alias the alias) the drop
  // file gives; the name typed at a local logon. userName greets the caller.
  // Empty in a session set up without a start: callerAccountName().
  CountedString accountName;
  // The monotonic clock's reading when the call began. The call's minutes
  // count from it, so a step of the wall clock costs the caller nothing.
  uint64_t startMilliseconds = 0;
  bool statusHelp = false;
  // The caller's text window, from the top left, when the caller's screen
  // shows text in less than the output window (RIPscrip screens do).
  int16_t textWindowColumns = 80;
  int16_t textWindowRows = 23;
  // DOOR32.SYS lines 1 and 2: how the BBS handed the caller over (0 local,
  // 1 serial, 2 telnet/socket) and the descriptor or port it names.
  int16_t commType = 0;
  int32_t commHandle = -1;
  // From the start to the end of the sysop's chat; F10 does nothing meanwhile.
  bool inChat = false;
  // The last RIPscrip command sent was a text command whose line is still
  // open: the next command continues it.
  bool ripLineOpen = false;
};

// A row of the drop-file kinds (door/drop_file_readers.h).
struct DropFileKind;

struct DoorConfig {
  const DropFileKind* bbsType = nullptr;  // line 1's kind; none before it is read
  CountedString dropFilePath;
  CountedString dropFileName;  // the file --drop names; empty: the kind's own name
  CountedString sysopName;
  int32_t lockedBaud = 0;
};

// What the options after the two classic parameters ask for: one
// configuration file serves every node, the rest comes from the BBS's own
// command-line tokens.
// What the caller's terminal shows (--charset).
enum class CallerCharset {
  cp437,  // the PC's characters, byte for byte
  utf8,   // today's terminals
  ask,    // found out at the start of the call by asking the terminal
};

struct DoorOptions {
  CountedString dropPath;        // --drop: the drop file, or its folder; empty: configuration line 2
  int socketFd = -1;             // --socket: the caller is on this inherited socket
  bool stdioLine = false;        // --stdio: the caller is on standard input and output
  bool rawSocket = false;        // --raw: no telnet on the socket
  bool aliasIsName = false;      // --alias: greet by the alias (and key on it, on the classic kinds)
  bool realNameIsKey = false;    // --real-name: DOOR32.SYS's real name keys the account, not the login
  int32_t sysopUserNumber = -1;  // --sysop-user: the sysop's user number on the BBS; -1 when not given
  int32_t sysopLevel = -1;       // --sysop-level: the lowest security level of a sysop; -1 when not given
  // --handback KIND:PATH, how the minutes go back to the BBS: KIND as the
  // application's word for it (door/command_line.h), empty for its default.
  CountedString handBack;
  CountedString handBackPath;  // empty: the kind's own place
  int32_t bankMinutes = -1;    // --bank: the caller's minute bank; -1 when not given
  int16_t minutesLeft = -1;    // --minutes: overrides the drop file's; -1 when not given
  bool checkSetUp = false;     // --check: check the set-up instead of starting
  CallerCharset charset = CallerCharset::cp437;
};

// The records, read-only: start-up assigns them whole (door/startup.cpp's
// takeCallRecords, through door/session_writable.h), and after it each field
// that changes changes only through one of the functions below, so a search
// for the function finds every place that changes it.
extern const DoorSession& doorSession;
extern const DoorConfig& doorConfig;
extern const DoorOptions& doorOptions;
// The command line's parameters, without the program name and the options.
extern const std::vector<std::string>& commandLine;

inline bool localMode() { return doorSession.baudRate == 0; }

// The name of the caller's account: accountName, or userName where no
// start set it.
inline const CountedString& callerAccountName(const DoorSession& session) {
  return session.accountName.empty() ? session.userName : session.accountName;
}

// The changes of the call after start-up.
// The caller's terminal shows ANSI (the answer to the graphics question; on
// for the sysop's chat and back after it).
void setCallerAnsi(bool ansi);
// The title the status bar shows, once the bank knows its mode.
void setDoorTitle(CountedString title);
// The minutes left of the call: the sysop's F6 and F7 change them, the bank
// sets what it hands back to the BBS.
void setMinutesLeft(int16_t minutes);
// The status bar shows the sysop's hot keys instead of the caller's data
// (Home).
void setStatusHelp(bool shown);
// The caller's text window, when a RIPscrip screen shows text in less than
// the output window.
void setCallerTextWindow(int16_t columns, int16_t rows);
// The sysop's chat is under way.
void setInChat(bool inChat);
// The last RIPscrip command sent left its text line open (rip/).
void setRipLineOpen(bool open);

// Resets the records to their start values (tests, and before start-up).
void resetDoorState();
