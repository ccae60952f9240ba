// vaultconv: turns the previous release's VAULT.DAT into a new ZORERAZE.DAT.
// Its one optional argument is the directory of VAULT.DAT, for scripts;
// without it the converter asks. --rename and --unbind change one account of
// the ZORERAZE.DAT in the current directory instead.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "convert/account_names.h"
#include "convert/converter.h"
#include "platform/file_system.h"
#include "platform/linux_services.h"
#include "platform/program_exit.h"

namespace {
constexpr char kUsage[] =
    "Usage: vaultconv [directory of VAULT.DAT]\n"
    "       vaultconv --rename OLD NEW   move account OLD to the name NEW\n"
    "       vaultconv --unbind NAME      free NAME of its BBS user number\n";

bool isWord(const char* word, std::initializer_list<const char*> forms) {
  for (const char* form : forms) {
    if (std::strcmp(word, form) == 0) return true;
  }
  return false;
}

// The one place the converter ends: with the exit code, or on the file
// error handed up ("Runtime error N", exit code N).
[[noreturn]] void endAs(const FileResult<int>& result) {
  if (result.error) endOnFileError(*result.error);
  endProgram(result.value);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && isWord(argv[1], {"--help", "-h", "-?"})) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && isWord(argv[1], {"--version", "-V"})) {
    std::fputs("vaultconv " KELVARO_VERSION "\n", stdout);
    return 0;
  }
  const bool rename = argc == 4 && std::strcmp(argv[1], "--rename") == 0;
  const bool unbind = argc == 3 && std::strcmp(argv[1], "--unbind") == 0;
  if (rename || unbind) {
    setUpLinuxServices();
    installSignalHandlers();
    endAs(rename ? renameAccountCommand(argv[2], argv[3], linuxFileSystem())
                 : unbindAccountCommand(argv[2], linuxFileSystem()));
  }
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fputs(kUsage, stderr);
    endProgram(1);
  }
  setUpLinuxServices();
  installSignalHandlers();
  endAs(runConverter(argc == 2 ? argv[1] : nullptr, linuxFileSystem()));
}
