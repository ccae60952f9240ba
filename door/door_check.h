// The door runtime's items of a check of the set-up: the configuration
// file, the drop file, parameter 2 as an IRQ and the serial port, each read
// with the reader a start uses, so the check and a start never disagree.
// Nothing is written, and nobody is asked for a name.
#pragma once

#include "door/check_report.h"

struct DoorCheck {
  bool configurationRead = false;  // lines 1-5 were read into doorConfig
  bool dropFileKindKnown = false;  // line 1 names a kind: doorConfig.bbsType is its row
  bool dropFileRead = false;       // doorSession holds the caller of the drop file
};

// The file and its lines 1, 2 and 5; with a local logon ("/L") only those a
// start reads.
DoorCheck checkDoorConfiguration(CheckReport& report);
// The drop file of line 1's kind, where line 2 or --drop puts it.
void checkDropFile(CheckReport& report, DoorCheck& check);
// Parameter 2 as the nonstandard IRQ; a line only when a start would stop.
void checkIrqParameter(CheckReport& report);
// The serial port the drop file names, unless another line takes the caller.
void checkSerialPort(CheckReport& report, const DoorCheck& check);
