/*
 * Finds, reads and parses a line-based drop file of the kind whose row is passed in, taking the
 * folder and file name from the shared doorConfig and leaving the caller in the shared
 * doorSession. Loading passes three stages in order, existence, reading and parsing, and each
 * returns its own start-up problem with a text from the row. parseTextDropFile is the last stage
 * and also works alone on bytes already in memory; applyTextDropFile wraps it and hands the
 * outcome to endOnStartupProblem.
 */
#include "door/drop_file_reader.h"

#include "door/session.h"
#include "door/startup_problem.h"
#include "platform/files.h"
#include "platform/program_exit.h"

void trimBlanks(CountedString& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == CountedString::npos) {
    text.clear();
    return;
  }
  text.erase(0, first);
  text.erase(text.find_last_not_of(' ') + 1);
}

CountedString copyFixedText(std::string_view field) {
  CountedString text(field.substr(0, kMaxTextLength));
  trimBlanks(text);
  return text;
}

// "COM2:" gives 2, from index 3. The length is tested first, so a short line is not indexed past
// its end; it gives 0, just as "COM0:" does.
int16_t portDigit(const CountedString& line) {
  if (line.size() < 4 || line[3] < '0' || line[3] > '9') return 0;
  return static_cast<int16_t>(line[3] - '0');
}

int32_t integerValueOf(const CountedString& text) {
  size_t start = text.find_first_not_of(' ');
  int32_t value = 0;
  if (start == CountedString::npos || !parseDosInteger(text.substr(start), value)) return 0;
  return value;
}

std::string dropFileName(const char* kindFileName) {
  return doorConfig.dropFileName.empty() ? std::string(kindFileName) : doorConfig.dropFileName;
}

std::string dropFileMessage(const char* text, const char* kindFileName) {
  std::string message = text;
  const std::string kindName = upperCase(kindFileName);
  if (!doorConfig.dropFileName.empty() && message.compare(0, kindName.size(), kindName) == 0) {
    message.replace(0, kindName.size(), doorConfig.dropFileName);
  }
  return message;
}

StartupProblem loadTextDropFile(const TextDropFileKind& kind) {
  // As the sysop gave it, with Linux separators.
  const CountedString shownPath = nativePath(doorConfig.dropFilePath);
  const std::string path = doorConfig.dropFilePath + dropFileName(kind.fileName);
  if (!fileExists(path)) {
    return startupProblem(StartupCause::missing,
                          {kNotFoundPrefix, shownPath, dropFileMessage(kind.messages.notFound, kind.fileName)});
  }
  std::string bytes;
  int error = readWholeFile(path, bytes);
  // This test must come before the general one below: a disk read error is nonzero too and would
  // otherwise be reported as a file that cannot be opened.
  if (error == dosError::diskReadError) {
    return startupProblem(StartupCause::unreadable, {kind.messages.readErrorPrefix, shownPath,
                                                     dropFileMessage(kind.messages.readError, kind.fileName)});
  }
  if (error != 0) {
    return startupProblem(StartupCause::unopenable,
                          {kCannotOpenPrefix, shownPath, dropFileMessage(kind.messages.cannotOpen, kind.fileName)});
  }
  return parseTextDropFile(kind, std::move(bytes));
}

StartupProblem parseTextDropFile(const TextDropFileKind& kind, std::string bytes) {
  TextReader reader(std::move(bytes));
  // Parsed into a copy, so a damaged file leaves nothing half-read behind.
  DoorSession session = doorSession;
  kind.parse(reader, session);
  if (reader.failed()) {
    return startupProblem(StartupCause::content, {kind.messages.readErrorPrefix, nativePath(doorConfig.dropFilePath),
                                                  dropFileMessage(kind.messages.readError, kind.fileName)});
  }
  // The only write to doorSession here, reached once the reader has reported no failure.
  doorSession = std::move(session);
  return {};
}

void applyTextDropFile(const TextDropFileKind& kind, std::string bytes) {
  endOnStartupProblem(parseTextDropFile(kind, std::move(bytes)));
}
