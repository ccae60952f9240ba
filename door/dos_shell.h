// The sysop's DOS shell (Alt+D): the caller is told to wait, the local
// terminal goes to the command interpreter, and when it ends the door takes
// the terminal back, returns to its directory and paints both screens again.
#pragma once

void dosShell();
