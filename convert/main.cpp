// vaultconv: turns the previous release's VAULT.DAT into a new ZORERAZE.DAT.
// Its one optional argument is the directory of VAULT.DAT, for scripts;
// without it the converter asks.
#include <cstdio>

#include "convert/converter.h"
#include "platform/linux_services.h"
#include "platform/program_exit.h"

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fputs("Usage: vaultconv [directory of VAULT.DAT]\n", stderr);
    endProgram(1);
  }
  setUpLinuxServices();
  installSignalHandlers();
  runConverter(argc == 2 ? argv[1] : nullptr);
}
