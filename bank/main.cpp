// kelvaro: the time bank door.
#include "bank/door_folder_init.h"
#include "bank/program_flow.h"
#include "door/session.h"
#include "platform/file_system.h"
#include "platform/linux_services.h"
#include "platform/program_exit.h"

int main(int argc, char** argv) {
  setUpLinuxServices();
  installSignalHandlers();
  const std::vector<std::string> words(argv + 1, argv + argc);
  // Making a door folder is a run of its own, before any of a door's start.
  if (asksForDoorFolder(words)) endProgram(runDoorFolderInit(linuxFileSystem(), words));
  runTimeBank(linuxFileSystem(), words);
}
