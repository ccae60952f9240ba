// All key input: local keys and the caller's bytes merged, with the
// watchdog (idle limit, time limit, carrier) and the sysop's hot keys.
#pragma once

#include <cstdint>

uint8_t getKey();
uint8_t readLocalKey();
int waitSerialByte(int seconds);
bool detectAnsi();
