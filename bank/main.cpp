// kelvaro: the time bank door.
#include "door/key_input.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/linux_services.h"
#include "platform/program_exit.h"

int main(int argc, char** argv) {
  setUpLinuxServices();
  installSignalHandlers();
  commandLine.assign(argv + 1, argv + argc);
  doorStartup();
  getKey();
  endProgram(0);
}
