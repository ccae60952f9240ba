#include "door/drop_files.h"

#include "door/drop_file_readers.h"
#include "door/session.h"
#include "door/startup_problem.h"

namespace {
const TextDropFileKind* textKindOf(BbsType type) {
  switch (type) {
    case BbsType::gap:
      return &kDoorSys;
    case BbsType::sf:
      return &kSfdoorsDat;
    case BbsType::rbbs:
      return &kDorinfo1Def;
    case BbsType::wc:
      return &kCallinfoBbs;
    case BbsType::tribbs:
      return &kTribbsSys;
    case BbsType::wwiv:
      return &kChainTxt;
    case BbsType::door32:
      return &kDoor32Sys;
    case BbsType::pcb:
      break;
  }
  return nullptr;
}
}  // namespace

StartupProblem loadDropFile(BbsType type) {
  const TextDropFileKind* kind = textKindOf(type);
  return kind ? loadTextDropFile(*kind) : loadPcboardSys();
}

std::string dropFilePathFor(BbsType type) {
  const TextDropFileKind* kind = textKindOf(type);
  return doorConfig.dropFilePath + dropFileName(kind ? kind->fileName : kPcboardFileName);
}

void readDoorSys() { endOnStartupProblem(loadDropFile(BbsType::gap)); }
void readDorinfo1Def() { endOnStartupProblem(loadDropFile(BbsType::rbbs)); }
void readCallinfoBbs() { endOnStartupProblem(loadDropFile(BbsType::wc)); }
void readSfdoorsDat() { endOnStartupProblem(loadDropFile(BbsType::sf)); }
void readPcboardSys() { endOnStartupProblem(loadDropFile(BbsType::pcb)); }
void readChainTxt() { endOnStartupProblem(loadDropFile(BbsType::wwiv)); }
void readTribbsSys() { endOnStartupProblem(loadDropFile(BbsType::tribbs)); }
void readDoor32Sys() { endOnStartupProblem(loadDropFile(BbsType::door32)); }
