#include "convert/new_account_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>

#include "bank/account.h"
#include "platform/program_exit.h"

int createNewAccountFile(RecordFile& file, bool& keptBackup) {
  keptBackup = false;
  // The file the door would open, whatever the letter case of its name.
  std::string existing = findCaseBlind(kAccountFileName);
  std::string backup;
  struct stat info {};
  if (lstat(existing.c_str(), &info) == 0) {
    if (stat(existing.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return dosError::accessDenied;
    backup = findCaseBlind(kAccountBackupName);
    if (std::rename(existing.c_str(), backup.c_str()) != 0) return dosErrorFromErrno(errno, dosError::accessDenied);
    keptBackup = true;
  }
  int error = file.openOrCreate(kAccountFileName);
  if (error == 0) error = file.truncate(0);
  if (error != 0) {
    file.close();
    if (keptBackup && std::rename(backup.c_str(), existing.c_str()) == 0) keptBackup = false;
  }
  return error;
}
