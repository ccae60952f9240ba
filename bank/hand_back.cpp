#include "bank/hand_back.h"

#include "bank/caller_account.h"
#include "platform/files.h"
#include "platform/program_exit.h"
#include "platform/text_reader.h"

CountedString handBackDir;

CountedString readConfigLine(int n) {
  std::string bytes;
  int error = readWholeFile(commandLine.empty() ? std::string() : commandLine[0], bytes);
  if (error != 0) runtimeError(error);
  TextReader reader(std::move(bytes));
  CountedString line;
  for (int i = 1; i <= n; ++i) line = reader.readLineText();
  return line;
}

void writeHandBackMinutes(const CountedString& path, int16_t minutes) {
  RecordFile file;
  int error = file.open(path);
  if (error != 0) runtimeError(error);
  // The door owns only the first block; a shorter file ends short here.
  uint8_t block[kHandBackBlockSize];
  error = file.readAt(0, block, sizeof block);
  if (error != 0) runtimeError(error);
  // Only the minutes word is written, so no other byte can be touched.
  uint16_t bits = static_cast<uint16_t>(minutes);
  uint8_t word[2] = {static_cast<uint8_t>(bits & 0xFF), static_cast<uint8_t>(bits >> 8)};
  error = file.writeAt(kHandBackMinutesOffset, word, sizeof word);
  if (error != 0) {
    file.writeAt(kHandBackMinutesOffset, block + kHandBackMinutesOffset, sizeof word);
    runtimeError(error);
  }
  error = file.close();
  if (error != 0) runtimeError(error);
}

void writeHandBack() { writeHandBackMinutes(handBackDir + kHandBackFileName, doorSession.minutesLeft); }

void saveAccount() { saveCallersAccount(); }
