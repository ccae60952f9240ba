// The text drop-file kinds: the first byte picks the kind, the rest is
// the file.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "door/drop_file_readers.h"
#include "fuzz_door.h"

namespace {
const TextDropFileKind* const kKinds[] = {&kDoorSys,  &kDorinfo1Def, &kCallinfoBbs, &kSfdoorsDat,
                                          &kChainTxt, &kTribbsSys,   &kDoor32Sys};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TextDropFileKind& kind = *kKinds[data[0] % std::size(kKinds)];
  std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  runFuzzDoor([&] {
    doorConfig.dropFilePath = "C:\\BBS\\";
    applyTextDropFile(kind, std::move(bytes));
  });
  return 0;
}
