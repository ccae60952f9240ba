// The new account file, "ZORERAZE.DAT" in the current directory. An account
// file already there is not destroyed but moved aside as "ZORERAZE.BAK"
// (replacing an older backup): a second run would otherwise wipe out every
// account the door has kept since the first.
#pragma once

#include "platform/files.h"

constexpr char kAccountBackupName[] = "ZORERAZE.BAK";

// Opens `file` as a new, empty account file. 0, or the DOS error; on an error
// the directory is left as it was found. `keptBackup` tells whether an
// earlier account file was moved aside.
int createNewAccountFile(RecordFile& file, bool& keptBackup);
