// The text drop-file kinds: the first byte picks the kind, the rest is
// the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "door/drop_files.h"
#include "fuzz_door.h"

namespace {
// Fuzzes parseTextDropFile in memory, with a fresh config and session for each input. Seeds and
// inputs index the same kind list, so a seed's first byte picks the kind its fixture belongs to.
std::vector<const DropFileKind*> textKinds() {
  std::vector<const DropFileKind*> kinds;
  for (const DropFileKind& kind : dropFileKinds()) {
    // Only the address is kept, so the table behind dropFileKinds() must outlive this list.
    if (kind.parseText) kinds.push_back(&kind);
  }
  return kinds;
}
const std::vector<const DropFileKind*> kTextKinds = textKinds();

// Each fixture of a kind, after the byte that picks it.
void writeSeeds(const std::filesystem::path& directory) {
  for (size_t index = 0; index < kTextKinds.size(); ++index) {
    for (const std::filesystem::path& fixture : fixturesNamed(kTextKinds[index]->fileName)) {
      std::string name = fixture.lexically_relative(kDropFileFixtures).string();
      // Flattens subfolders: a/b.txt becomes seed-a-b.txt, which needs no directory of its own.
      for (char& letter : name) letter = letter == '/' ? '-' : letter;
      writeSeed(directory / ("seed-" + name), std::string(1, static_cast<char>(index)) + fixtureBytes(fixture));
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  writeSeedsWhenAsked(writeSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The remainder keeps every byte in range: with 5 kinds, 7 picks index 2.
  const DropFileKind& kind = *kTextKinds[data[0] % kTextKinds.size()];
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  DoorConfig config;
  config.dropFilePath = "C:\\BBS\\";
  DoorSession session;
  runFuzzDoor(session, [&] { endOnStartupProblem(parseTextDropFile(kind, config, std::move(bytes), session)); });
  return 0;
}
