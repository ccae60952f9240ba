// Fills services() with the Linux implementations: the terminal the door runs
// in as console and keyboard, the system clock, poll() for every wait.
#pragma once

#include <string>

#include "platform/line_device.h"

void setUpLinuxServices();
// The line of any kind on its Linux device (services().openLine).
LineDevice* openLinuxLine(const LineChoice& choice, std::string& failure);
