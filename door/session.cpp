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
