// All key input: local keys and the caller's bytes merged, with the
// watchdog (idle limit, time limit, carrier) and the sysop's hot keys.
#pragma once

#include <cstdint>

uint8_t getKey();
uint8_t readLocalKey();
// A local key can be read: one typed now, or one kept from a wait for the line.
bool localKeyWaiting();
int waitCallerLineByte(int seconds);
bool detectAnsi();
// How long the caller's terminal gets to start its answer to a question:
// longer on a slow line.
int answerWaitSeconds();

// For the line's sender while the caller's line cannot take output: one pass
// of the sysop's hot keys (F6, F7, F9 and HOME act at once; F10, Alt+D and
// ordinary keys are kept for the next key read) and the time limit.
void watchWhileSending();
// The caller has hung up: the message on the sysop's screen, exit code 0.
[[noreturn]] void endOnCarrierLoss();
// Forgets the keys kept from a wait for the line and the hot keys' actions,
// and hands the line the
// watch it runs while a send is held up and its end on a hang-up (start of
// run, tests).
void resetKeyInput();

// The hot keys' actions that run a dialogue of their own, which reads keys
// through here again: handed in by the layer that has them.
struct HotKeyActions {
  void (*chat)() = nullptr;   // F10; doorSession.inChat while it runs
  void (*shell)() = nullptr;  // Alt+D
};
void setHotKeyActions(HotKeyActions actions);

// The message the idle or time limit ended the call with, or null: for the
// end, which sends it again where a RIP reset has cleared the caller's screen.
const char* forcedEndMessage();
