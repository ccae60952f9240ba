// Placeholder: no drop-file kind can be read yet.
#include "door/drop_files.h"
#include "door/startup.h"
namespace {
[[noreturn]] void notYet() { startupError({"\xFE Error in configuration--invalid BBS type '", "", "'!"}); }
}
void readDoorSys() { notYet(); }
void readDorinfo1Def() { notYet(); }
void readCallinfoBbs() { notYet(); }
void readSfdoorsDat() { notYet(); }
void readPcboardSys() { notYet(); }
void readChainTxt() { notYet(); }
void readTribbsSys() { notYet(); }
