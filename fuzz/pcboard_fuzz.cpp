// PCBOARD.SYS with its USERS file, through the real reader: the first 128
// bytes (or fewer, for a short input) become PCBOARD.SYS, the rest USERS.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "door/drop_files.h"
#include "door/startup_problem.h"
#include "fuzz_door.h"

namespace fs = std::filesystem;

namespace {
fs::path scratch;

void writeFile(const fs::path& path, const uint8_t* data, size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// PCBOARD.SYS and USERS one after the other.
void writeSeeds(const fs::path& directory) {
  writeSeed(directory / "seed",
            fixtureBytes(kDropFileFixtures / "PCBOARD.SYS") + fixtureBytes(kDropFileFixtures / "USERS"));
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  writeSeedsWhenAsked(writeSeeds);
  scratch = fuzzScratchDirectory("pcboard");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t split = size < 128 ? size : 128;
  writeFile(scratch / "PCBOARD.SYS", data, split);
  writeFile(scratch / "USERS", data + split, size - split);
  DoorConfig config;
  config.dropFilePath = scratch.string() + "\\";
  DoorSession session;
  runFuzzDoor(session,
              [&] { endOnStartupProblem(loadDropFile(*dropFileKindOf("PCB"), config, linuxFileSystem(), session)); });
  return 0;
}
