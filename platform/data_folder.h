// Where the programs find the files they read at run time (the ATM picture
// and the templates kelvaro --init fills in): share/kelvaro beside the
// program's own bin/ folder, so that an installation under any prefix, or a
// package unpacked into another root, finds its own. A build's programs,
// which have no bin/, find the copy the build puts beside them.
#pragma once

#include <string>
#include <vector>

#include "platform/file_system.h"

// The running program's own path (/proc/self/exe), empty when unreadable.
std::string runningProgramPath();
// Where a program at `programPath` looks, in order: <prefix>/share/kelvaro
// for <prefix>/bin/NAME, then share/kelvaro in the program's own folder.
std::vector<std::string> dataFolderCandidates(const std::string& programPath);
// The first candidate that is a folder, or empty.
std::string findDataFolder(const std::string& programPath, FileSystem& files);
