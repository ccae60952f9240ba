// Fills services() with the Linux implementations: the terminal the door runs
// in as console and keyboard, the system clock, poll() for every wait.
#pragma once

void setUpLinuxServices();
