/*
 * Tries the places where the library may be installed, in order, and returns the first path that
 * can be read.
 */
#include "support/fake_time.h"

#include <unistd.h>

namespace e2e {
namespace {

const char* const kFakeTimeLibraries[] = {
    "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/aarch64-linux-gnu/faketime/libfaketime.so.1",
    "/usr/lib/faketime/libfaketime.so.1",
};

}  // namespace

std::string fakeTimeLibrary() {
  for (const char* path : kFakeTimeLibraries) {
    if (access(path, R_OK) == 0) return path;
  }
  return {};
}

}  // namespace e2e
