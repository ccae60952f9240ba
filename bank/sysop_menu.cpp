// The sysop's account maintenance is not built yet: the choice returns at once.
#include "bank/sysop_menu.h"

void sysopOptionsMenu() {}
