// Start-up and shut-down of the door.
#pragma once

#include <initializer_list>
#include <string>

#include "door/session.h"

// Reads the command line, the configuration and the drop file, runs the
// application's own start-up check of its files (when given), opens the line
// and lays out the screen.
void doorStartup(void (*checkApplicationFiles)() = nullptr);
void doorShutdown();
void readDoorConfig();
CountedString upperCase(const CountedString& text);
CountedString firstNameOf(const CountedString& userName);
// Two BELs, the message and a line end on the local console; exit code 0.
[[noreturn]] void startupError(std::initializer_list<std::string> parts);
