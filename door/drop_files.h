// Readers of the BBS drop files. Each fills doorSession or ends the program
// with its start-up message.
#pragma once

#include "door/session.h"

void readDoorSys();
void readDorinfo1Def();
void readCallinfoBbs();
void readSfdoorsDat();
void readPcboardSys();
void readChainTxt();
void readTribbsSys();
void readDoor32Sys();
