// All key input: local keys and the caller's bytes merged, with the
// watchdog (idle limit, time limit, carrier) and the sysop's hot keys.
#pragma once

#include <cstdint>

uint8_t getKey();
uint8_t readLocalKey();
// A local key can be read: one typed now, or one kept from a wait for the line.
bool localKeyWaiting();
int waitSerialByte(int seconds);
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
// Forgets the keys kept from a wait for the line (start of run, tests).
void resetKeyInput();
