// The sysop's chat (F10) and DOS shell (Alt+D).
#pragma once

extern bool inChat;
void sysopChat();
void dosShell();
