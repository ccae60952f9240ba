// Start-up and shut-down of the door.
#pragma once

#include <initializer_list>
#include <string>

#include "door/session.h"

void doorStartup();
void doorShutdown();
void readDoorConfig();
CountedString upperCase(const CountedString& text);
CountedString firstNameOf(const CountedString& userName);
// Two BELs, the message and a line end on the local console; exit code 0.
[[noreturn]] void startupError(std::initializer_list<std::string> parts);
