#include "door/session.h"

DoorSession doorSession;
DoorConfig doorConfig;
DoorOptions doorOptions;
std::vector<std::string> commandLine;

void resetDoorState() {
  doorSession = DoorSession{};
  doorConfig = DoorConfig{};
  doorOptions = DoorOptions{};
  commandLine.clear();
}

CountedString upperCase(const CountedString& text) {
  CountedString result = text;
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}
