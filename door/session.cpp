/*
 * Holds the call's records and gives the program two ways to them: const references for reading,
 * and small setters that each write straight into the records, so a change shows at once through
 * the references.
 */
#include "door/session.h"

#include <utility>

#include "door/session_writable.h"

DoorSession writableDoorSession;
DoorConfig writableDoorConfig;
DoorOptions writableDoorOptions;
std::vector<std::string> writableCommandLine;

const DoorSession& doorSession = writableDoorSession;
const DoorConfig& doorConfig = writableDoorConfig;
const DoorOptions& doorOptions = writableDoorOptions;
const std::vector<std::string>& commandLine = writableCommandLine;

void setCallerAnsi(bool ansi) { writableDoorSession.ansi = ansi; }
void setDoorTitle(CountedString title) { writableDoorSession.doorTitle = std::move(title); }
void setMinutesLeft(int16_t minutes) { writableDoorSession.minutesLeft = minutes; }
void setStatusHelp(bool shown) { writableDoorSession.statusHelp = shown; }
void setCallerTextWindow(int16_t columns, int16_t rows) {
  writableDoorSession.textWindowColumns = columns;
  writableDoorSession.textWindowRows = rows;
}
void setInChat(bool inChat) { writableDoorSession.inChat = inChat; }
void setRipLineOpen(bool open) { writableDoorSession.ripLineOpen = open; }

// Assigns into the existing objects, so the const references stay bound and show the defaults,
// such as 60 minutes and speed 0, which localMode() takes as local.
void resetDoorState() {
  writableDoorSession = DoorSession{};
  writableDoorConfig = DoorConfig{};
  writableDoorOptions = DoorOptions{};
  writableCommandLine.clear();
}

CountedString upperCase(const CountedString& text) {
  CountedString result = text;
  for (char& c : result) {
    // Plain range tests ignore the locale and leave CP437 letters above 127 alone; 'l' (108)
    // becomes 108 - 97 + 65 = 76, 'L'.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}
