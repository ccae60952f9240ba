// The sysop's options, offered in the main menu to the sysop only.
#pragma once

void sysopOptionsMenu();
