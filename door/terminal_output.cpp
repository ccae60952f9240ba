// Placeholder.
#include "door/terminal_output.h"
#include "platform/services.h"
// Text reaches the local console through sendString, which sendLine and sendNumber build on; the
// caller-side, colour, cursor and screen-copy calls do nothing.
void sendString(const CountedString& text) { services().console.writeText(text); }
void sendRemote(const CountedString&) {}
void sendBell() {}
void sendLine(const CountedString& text) { sendString(text + "\r\n"); }
void sendRemoteLine(const CountedString&) {}
void sendNumber(int16_t number) { sendString(std::to_string(number)); }
void setColor(int, int) {}
void gotoXY(int, int) {}
void clearScreen() {}
// setColor keeps nothing, so this pair is constant and equals ScreenPlace's defaults, 7 on 0.
int currentForeground() { return 7; }
int currentBackground() { return 0; }
CountedString ansiColorSequence(uint8_t) { return {}; }
void localAnsiChar(uint8_t) {}
void localAnsiWrite(const CountedString&) {}
void localSetColor(int, int) {}
void resetLocalAnsi() {}
void saveScreenRect(int, int, int, int, std::vector<uint8_t>&) {}
void restoreScreenRect(int, int, int, int, const std::vector<uint8_t>&) {}
