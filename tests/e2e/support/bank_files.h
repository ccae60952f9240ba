// The files the door is started with and leaves behind, built and read the
// way the tests need them: a DOOR.SYS for the caller, account records of
// ZORERAZE.DAT, the minutes in the handed-back DOORS.TMP.
#pragma once

#include <cstdint>
#include <string>

namespace e2e {

// The caller a 52-line DOOR.SYS describes; every other line is "0".
struct DoorSysCaller {
  std::string port = "COM0:";  // COM0: is a local call
  std::string speed = "0";
  std::string name = "Jane Caller";
  int level = 10;
  int minutesLeft = 30;
  std::string graphics = "GR";
  int node = 0;
  int userNumber = 0;  // line 26, the user's record number; 0: none
};

std::string doorSys(const DoorSysCaller& caller);

// A DOOR.SYS for a local caller (COM0:) with its level and minutes left.
std::string localDoorSys(const std::string& name, int level, int minutesLeft);

// One 39-byte account record: counted name with zeros after it, number, balance.
std::string accountRecord(const std::string& name, int32_t number, int32_t balance);

// A DOORS.TMP as a BBS leaves it for the door: one block of 256 bytes, which
// the door checks for before it starts.
std::string doorsTmpBlock();

// The minutes left that a DOORS.TMP hands back to the BBS.
int16_t minutesIn(const std::string& handBack);

}  // namespace e2e
