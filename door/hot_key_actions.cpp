// The chat and the DOS shell are not written yet: their keys do nothing.
#include "door/hot_key_actions.h"
bool inChat = false;
void sysopChat() {}
void dosShell() {}
