// Readers of the BBS drop files. Each fills doorSession from the drop file of
// its kind in doorConfig.dropFilePath, or stops at the first problem with
// doorSession unchanged.
#pragma once

#include <string>

#include "door/session.h"
#include "door/startup_problem.h"

StartupProblem loadDropFile(BbsType type);
// The drop file of `type` as its reader looks for it (PCBOARD.SYS for PCB,
// which needs USERS beside it).
std::string dropFilePathFor(BbsType type);

// The door's readers: each ends the program on its start-up problem.
void readDoorSys();
void readDorinfo1Def();
void readCallinfoBbs();
void readSfdoorsDat();
void readPcboardSys();
void readChainTxt();
void readTribbsSys();
void readDoor32Sys();
