#include "door/session.h"

DoorSession doorSession;
DoorConfig doorConfig;
std::vector<std::string> commandLine;

void resetDoorState() {
  doorSession = DoorSession{};
  doorConfig = DoorConfig{};
  commandLine.clear();
}
