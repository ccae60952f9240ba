/*
 * Builds the door's input files as byte strings and decodes the minutes from its hand-back;
 * nothing here touches the disk, so the test writes and reads the files itself.
 */
#include "support/bank_files.h"

#include <vector>

namespace e2e {

std::string doorSys(const DoorSysCaller& caller) {
  std::vector<std::string> lines(52, "0");
  lines[0] = caller.port;
  lines[1] = caller.speed;
  lines[3] = std::to_string(caller.node);
  lines[9] = caller.name;
  lines[10] = "Springfield, IL";
  lines[14] = std::to_string(caller.level);
  lines[18] = std::to_string(caller.minutesLeft);
  lines[19] = caller.graphics;
  lines[25] = std::to_string(caller.userNumber);
  lines[35] = caller.name;
  lines[37] = "N";
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string localDoorSys(const std::string& name, int level, int minutesLeft) {
  return doorSys({.name = name, .level = level, .minutesLeft = minutesLeft});
}

std::string accountRecord(const std::string& name, int32_t number, int32_t balance) {
  std::string bytes(39, '\0');
  bytes[0] = static_cast<char>(name.size());
  // Swapping equal lengths keeps the record at 39 bytes; the name must fit in 30, since the number
  // starts at byte 31.
  bytes.replace(1, name.size(), name);
  for (size_t i = 0; i < 4; ++i) {
    // Low byte first: 1000 (0x3E8) becomes E8 03 00 00.
    bytes[31 + i] = static_cast<char>((static_cast<uint32_t>(number) >> (8 * i)) & 0xFF);
    bytes[35 + i] = static_cast<char>((static_cast<uint32_t>(balance) >> (8 * i)) & 0xFF);
  }
  return bytes;
}

std::string doorsTmpBlock() { return std::string(256, '\0'); }

int16_t minutesIn(const std::string& handBack) {
  // Needs at least 8 bytes; 2C 01 gives 300, FF FF gives -1.
  return static_cast<int16_t>(static_cast<uint8_t>(handBack[6]) | static_cast<uint8_t>(handBack[7]) << 8);
}

}  // namespace e2e
