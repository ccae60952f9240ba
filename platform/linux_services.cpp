// Placeholder until the terminal console lands.
#include "platform/linux_services.h"

#include "platform/services.h"

void setUpLinuxServices() {
  static SystemClock clock;
  static NullDisplay display;
  Services& svc = services();
  svc.clock = &clock;
  svc.display = &display;
}
