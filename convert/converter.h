// The converter's one run: the title and questions on the local console, the
// old accounts copied into a new account file in the current directory, each
// name shown as it goes. `oldDirectory`, when given, answers the question for
// the old file's directory (a host path). One run at a time in a folder: a
// run started while another is converting there is refused before it shows
// or asks anything. Every way out ends the program (exit code 0; 1 for a
// refused run; or the run-time error of a file error during the copy).
#pragma once

#include "platform/file_system.h"

// The new file and the swap make their calls on the disk through `files`.
[[noreturn]] void runConverter(const char* oldDirectory, FileSystem& files);
