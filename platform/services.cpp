/*
 * Gives every caller the same Services instance, built on first call.
 */
#include "platform/services.h"

Services& services() {
  static Services instance;
  return instance;
}
