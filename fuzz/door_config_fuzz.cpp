// The door configuration file, read by readDoorConfig and followed through to
// the drop-file reader it names. The scratch directory is the current one and
// holds one drop file of every kind, so a configuration naming "." reaches them.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "door/drop_files.h"
#include "door/startup.h"
#include "fuzz_door.h"

namespace fs = std::filesystem;

namespace {
// A configuration for each kind.
void writeSeeds(const fs::path& directory) {
  for (const DropFileKind& kind : dropFileKinds()) {
    writeSeed(directory / (std::string("seed-") + kind.keyword),
              std::string(kind.keyword) + "\r\n.\r\nThe Harbor BBS\r\nJohn Sysop\r\n0\r\nC:\\BANK\\\r\n");
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  writeSeedsWhenAsked(writeSeeds);
  fs::path scratch = fuzzScratchDirectory("config");
  for (const auto& entry : fs::directory_iterator(kDropFileFixtures)) {
    if (entry.is_regular_file()) fs::copy_file(entry.path(), scratch / entry.path().filename());
  }
  fs::current_path(scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ofstream("door.cfg", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  DoorRecords records;
  runFuzzDoor(records.session,
              [&] { records = readDoorConfig({"door.cfg"}, DoorOptions{}, linuxFileSystem(), DoorSession{}); });
  if (records.config.dropFilePath.size() > kMaxTextLength + 1 || records.config.sysopName.size() > kMaxTextLength) {
    std::abort();
  }
  return 0;
}
