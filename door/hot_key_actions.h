// The hot keys' actions that the key read calls: the sysop's chat (F10,
// door/sysop_chat.cpp; doorSession.inChat while it runs) and the DOS shell
// (Alt+D, door/dos_shell.cpp).
#pragma once

void sysopChat();
void dosShell();
