// vaultconv: turns the previous release's VAULT.DAT into a new ZORERAZE.DAT.
// It takes no arguments.
#include "convert/converter.h"
#include "platform/linux_services.h"
#include "platform/program_exit.h"

int main() {
  setUpLinuxServices();
  installSignalHandlers();
  runConverter();
}
