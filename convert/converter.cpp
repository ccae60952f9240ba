#include "convert/converter.h"

#include <unistd.h>

#include <initializer_list>
#include <string>

#include "bank/account.h"
#include "convert/banner.h"
#include "convert/host_text.h"
#include "convert/new_account_file.h"
#include "convert/old_account.h"
#include "platform/console_line_input.h"
#include "platform/cp437.h"
#include "platform/program_exit.h"
#include "platform/services.h"

namespace {
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kBlinkingYellow = 142;
constexpr uint8_t kIntensity = 0x08;
constexpr uint8_t kBannerColours[4] = {3, 1, 9, 11};
// Wide enough for the longest name and the 17 blanks after it, so a short
// name never leaves the tail of a longer one behind.
constexpr size_t kProgressWidth = kMaxAccountNameLength + 17;
constexpr int kPauseBetweenAccountsMs = 200;

Console& console() { return services().console; }
void write(const std::string& text) { console().writeText(text); }
void writeLine(const std::string& text = "") { write(text + "\r\n"); }
void bright() { console().textAttr |= kIntensity; }
void normal() { console().textAttr &= static_cast<uint8_t>(~kIntensity); }

void writeMessage(std::initializer_list<const char*> lines) {
  writeLine();
  bright();
  for (const char* line : lines) writeLine(line);
  normal();
  writeLine();
}

// An end of any kind leaves the console in its usual colour, and a run-time
// error's message on a line of its own.
void leaveConsoleTidy() {
  Console& screen = console();
  screen.textAttr = kLightGrey;
  if (screen.whereX() != 1) write("\r\n");
}

// Ctrl+C at the question: nothing has been touched yet.
[[noreturn]] void abandonConversion() {
  normal();
  writeLine("^C");
  endProgram(0);
}

std::string currentDirectory() {
  char buffer[4096];
  if (!getcwd(buffer, sizeof buffer)) return "";
  return cp437FromUtf8(buffer);
}

void drawTitle() {
  const auto& lines = bannerLines();
  writeLine(lines[0]);  // in whatever colour the console had
  for (size_t i = 1; i < lines.size(); ++i) {
    console().textAttr = kBannerColours[i - 1];
    writeLine(lines[i]);
  }
  writeLine();
  console().textAttr = kLightGrey;
  writeLine(std::string(19, ' ') + "Version 3.0 to 3.5a ZoreRaze Converter");
  writeLine();
  writeLine("Enter path to the old zedavovez datafile that you wish to convert,");
  writeLine("to the new format for use with Kelvaro version 3.5a.");
  writeLine("Enter a blank line to use the current directory.");
  writeLine();
}

std::string askForOldDirectory() {
  bright();
  writeLine("The Current path is : " + currentDirectory());
  normal();
  writeLine();
  write("Enter old Kelvaro Path : ");
  bright();
  std::string path = readConsoleLine(kMaxTextLength, abandonConversion);
  normal();
  return path;
}

// The name shown in the progress field, drawn as glyphs: a stored name is
// data, not console control.
void showProgress(int column, int row, const std::string& name) {
  Console& screen = console();
  screen.gotoXY(column, row);
  for (char c : name) screen.writeGlyph(static_cast<uint8_t>(c));
  write(std::string(kProgressWidth - name.size(), ' '));
}

void stopOnError(int error) {
  if (error != 0) runtimeError(error);
}
}  // namespace

void runConverter() {
  setShutdownHandler(leaveConsoleTidy);
  Console& screen = console();
  screen.setWindow(1, 1, kScreenColumns, kScreenRows);
  screen.clearWindow();
  if (services().display) services().display->takeOverScreen(screen);

  drawTitle();
  std::string directory = askForOldDirectory();

  // What the sysop typed is CP437; the file system's names are UTF-8.
  OldAccountFile oldFile;
  if (oldFile.open(cp437ToUtf8(oldAccountFilePath(directory))) != 0) {
    writeMessage({
        "ERROR: The old zedavovez datafile was not found.",
        "       it is imposible to complete the conversion",
        "       without the file. Please locate the file and",
        "       try again. The file is called: VAULT.DAT",
    });
    endProgram(0);
  }

  RecordFile newFile;
  bool keptBackup = false;
  if (createNewAccountFile(newFile, keptBackup) != 0) {
    writeMessage({
        "ERROR: There was an error creating the new ZoreRaze.DAT",
        "       file. This means the disk to either write protected",
        "       or there is not enough disk space available.",
    });
    endProgram(0);
  }
  if (keptBackup) {
    writeLine();
    writeLine(std::string("The accounts already in ") + kAccountFileName + " are kept in " + kAccountBackupName + ".");
  }

  int32_t counter = 0;
  writeLine();
  write("Converting User : ");
  int progressColumn = screen.whereX();
  int progressRow = screen.whereY();
  bright();
  for (;;) {
    int error = 0;
    bool done = oldFile.atEnd(error);
    stopOnError(error);
    if (done) break;
    OldAccountBytes old{};
    stopOnError(oldFile.readNext(old));
    AccountRecord record = convertOldAccountRecord(old, counter);
    AccountBytes bytes = encodeAccountRecord(record);
    stopOnError(newFile.writeAt(static_cast<int64_t>(counter) * static_cast<int64_t>(kAccountRecordSize), bytes.data(),
                                bytes.size()));
    showProgress(progressColumn, progressRow, record.name);
    services().events->pause(kPauseBetweenAccountsMs);
    ++counter;
  }
  normal();
  writeLine();
  screen.textAttr = kBlinkingYellow;
  writeLine("** Conversion Completed **");
  writeLine();
  screen.textAttr = kLightGrey;

  stopOnError(oldFile.close());
  stopOnError(newFile.close());
  endProgram(0);
}
