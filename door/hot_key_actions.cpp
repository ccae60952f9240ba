// The hot keys' actions are the sysop chat (door/sysop_chat.cpp) and the DOS
// shell (door/dos_shell.cpp); the chat's flag stays here with their
// declarations, where the key read looks at it.
#include "door/hot_key_actions.h"

bool inChat = false;
