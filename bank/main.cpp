// kelvaro: the time bank door.
#include "bank/program_flow.h"
#include "door/session.h"
#include "platform/file_system.h"
#include "platform/linux_services.h"
#include "platform/program_exit.h"

// Prepares the Linux services and the signal handlers first, then runs the door on the words after
// the program's name.
int main(int argc, char** argv) {
  setUpLinuxServices();
  installSignalHandlers();
  runTimeBank(linuxFileSystem(), {argv + 1, argv + argc});
}
