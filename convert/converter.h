// The converter's one run: the title and questions on the local console, the
// old accounts copied into a new account file in the current directory, each
// name shown as it goes. `oldDirectory`, when given, answers the question for
// the old file's directory (a host path). One run at a time in a folder: a
// run started while another is converting there is refused before it shows
// or asks anything. Returns the exit code the program ends with (0; 1 for a
// refused run), or the file error that stopped the copy, for the
// converter's top to end on; what became of the new file is on the console
// by then.
#pragma once

#include "platform/file_error.h"
#include "platform/file_system.h"

// The new file and the swap make their calls on the disk through `files`.
FileResult<int> runConverter(const char* oldDirectory, FileSystem& files);
