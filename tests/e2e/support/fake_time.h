// libfaketime, preloaded into the door, runs its clock (and its waits)
// faster, so that minutes of idle time pass in seconds.
#pragma once

#include <string>

namespace e2e {

// The library's path, or empty when it is not installed (Debian package faketime).
std::string fakeTimeLibrary();

}  // namespace e2e
