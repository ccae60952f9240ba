// The call's records themselves, writable, behind the read-only views of
// door/session.h. Start-up assigns them whole (door/startup.cpp) and a check
// of the set-up reads the configuration and the drop file into them
// (door/door_check.cpp); the tests, fuzz targets and benchmarks, which set up
// a call without a start, write them here. scripts/include-cycles fails any
// other product file that includes this header: the program changes a field
// through the named functions of door/session.h.
#pragma once

#include <string>
#include <vector>

#include "door/session.h"

extern DoorSession writableDoorSession;
extern DoorConfig writableDoorConfig;
extern DoorOptions writableDoorOptions;
extern std::vector<std::string> writableCommandLine;
