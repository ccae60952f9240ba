// Placeholder.
#include "door/key_input.h"
#include "platform/services.h"
uint8_t getKey() {
  Services& svc = services();
  while (!svc.keyboard->keyPressed()) svc.events->waitForInput(1000);
  return svc.keyboard->readKey();
}
uint8_t readLocalKey() { return services().keyboard->readKey(); }
int waitSerialByte(int) { return -1; }
bool detectAnsi() { return true; }
