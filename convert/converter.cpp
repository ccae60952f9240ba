#include "convert/converter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <initializer_list>
#include <string>

#include "account/account.h"
#include "convert/banner.h"
#include "convert/host_text.h"
#include "convert/new_account_file.h"
#include "convert/old_account.h"
#include "convert/progress_pacing.h"
#include "platform/console_line_input.h"
#include "platform/cp437.h"
#include "platform/program_exit.h"
#include "platform/services.h"

namespace {
constexpr uint8_t kLightGrey = 7;
constexpr uint8_t kBlinkingYellow = 142;
constexpr uint8_t kIntensity = 0x08;
constexpr uint8_t kBannerColours[4] = {3, 1, 9, 11};
// The name's part of the progress field: the longest name and a blank, so a
// short name never leaves the tail of a longer one behind.
constexpr size_t kProgressNameWidth = kMaxAccountNameLength + 1;

// What the end of the program needs to know of the run.
struct ConversionState {
  NewAccountFile* newFile = nullptr;  // claimed at the start of the run
  bool writing = false;               // from the new file's creation to the end of its installation
} conversion;

ConsoleCells& console() { return services().console; }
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
  ConsoleCells& screen = console();
  screen.textAttr = kLightGrey;
  if (screen.whereX() != 1) write("\r\n");
  NewAccountFile* newFile = conversion.newFile;
  if (!newFile) return;
  if (!conversion.writing) {
    newFile->abandon();  // claimed, and nothing written to it
  } else if (newFile->installed()) {
    writeLine(std::string("The new accounts are in ") + kAccountFileName + ", but the disk did not confirm it.");
  } else if (newFile->complete()) {
    writeLine(std::string(kAccountFileName) + " was left as it was; the new accounts are in " +
              kUnfinishedAccountFileName + ".");
  } else {
    writeLine(std::string(kAccountFileName) + " was left as it was; " + kUnfinishedAccountFileName + " is unfinished.");
  }
}

// On standard error too, unless that is where the console's text goes.
void tellStandardError(const std::string& text) {
  struct stat out {};
  struct stat err {};
  if (fstat(STDOUT_FILENO, &out) == 0 && fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
      out.st_ino == err.st_ino) {
    return;
  }
  const std::string line = "vaultconv: " + text + "\n";
  ssize_t ignored = ::write(STDERR_FILENO, line.data(), line.size());
  (void)ignored;
}

// Another run holds the new file: this one touches nothing (exit code 1).
FileResult<int> refuseSecondRun() {
  writeLine(std::string("Another vaultconv run is converting in this folder (it holds ") + kUnfinishedAccountFileName +
            ").");
  writeLine("Nothing was changed; run vaultconv again when that one has finished.");
  tellStandardError(std::string("another run is converting in this folder (it holds ") + kUnfinishedAccountFileName +
                    "); nothing was changed");
  return {1, std::nullopt};
}

// Ctrl+C at the question: nothing has been touched yet.
void sayAbandoned() {
  normal();
  writeLine("^C");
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
  writeLine(std::string(19, ' ') + "Version 3.0 to " KELVARO_VERSION " ZoreRaze Converter");
  writeLine();
  writeLine("Enter path to the old zedavovez datafile that you wish to convert,");
  writeLine("to the new format for use with Kelvaro version " KELVARO_VERSION ".");
  writeLine("Enter a blank line to use the current directory.");
  writeLine();
}

// The old file's directory as the host names it: `given` on the command line
// stands as the answer, else the sysop types one (in CP437). Nothing when
// the sysop pressed Ctrl+C instead.
std::optional<std::string> askForOldDirectory(const char* given) {
  bright();
  writeLine("The Current path is : " + currentDirectory());
  normal();
  writeLine();
  write("Enter old Kelvaro Path : ");
  bright();
  std::string path;
  if (given) {
    path = given;
    writeLine(cp437FromUtf8(path));
  } else {
    const std::optional<std::string> typed = readConsoleLineOrBreak(kMaxTextLength);
    if (!typed) return std::nullopt;
    path = cp437ToUtf8(*typed);
  }
  normal();
  return path;
}

// The name drawn as glyphs (a stored name is data, not console control),
// then how far the run has come: "1234 of 100000".
void showProgress(int column, int row, const std::string& name, int32_t done, int32_t total) {
  ConsoleCells& screen = console();
  screen.gotoXY(column, row);
  for (char c : name) screen.writeGlyph(static_cast<uint8_t>(c));
  write(std::string(kProgressNameWidth - name.size(), ' '));
  write(std::to_string(done) + " of " + std::to_string(total));
}

std::string leftoverMessage(int64_t bytes) {
  return std::string(kOldAccountFileName) + " is damaged: " + std::to_string(bytes) +
         (bytes == 1 ? " byte" : " bytes") + " after the last whole account were left over.";
}

FileResult<int> stopped(int error, const char* operation, const std::string& file) {
  return {error, fileFailure(error, operation, file)};
}

FileResult<int> convertOnce(const char* oldDirectory, NewAccountFile& newFile, FileSystem& files) {
  ConsoleCells& screen = console();
  screen.setWindow(1, 1, kScreenColumns, kScreenRows);
  screen.clearWindow();
  if (services().display) services().display->takeOverScreen(screen);

  drawTitle();
  const std::optional<std::string> directory = askForOldDirectory(oldDirectory);
  if (!directory) {
    sayAbandoned();
    return {0, std::nullopt};
  }

  OldAccountFile oldFile(files);
  if (oldFile.open(oldAccountFilePath(*directory)) != 0) {
    writeMessage({
        "ERROR: The old zedavovez datafile was not found.",
        "       it is imposible to complete the conversion",
        "       without the file. Please locate the file and",
        "       try again. The file is called: VAULT.DAT",
    });
    return {0, std::nullopt};
  }

  const int created = newFile.create();
  if (created == kClaimedByAnotherRun) return refuseSecondRun();
  if (created != 0) {
    writeMessage({
        "ERROR: There was an error creating the new ZoreRaze.DAT",
        "       file. This means the disk to either write protected",
        "       or there is not enough disk space available.",
    });
    return {0, std::nullopt};
  }
  conversion.writing = true;

  const int32_t total = oldFile.wholeRecords();
  ProgressPacing pacing(total);
  writeLine();
  write("Converting User : ");
  int progressColumn = screen.whereX();
  int progressRow = screen.whereY();
  bright();
  for (int32_t counter = 0; counter < total; ++counter) {
    OldAccountBytes old{};
    int error = oldFile.readNext(old);
    if (error != 0) return stopped(error, "reading", kOldAccountFileName);
    AccountRecord record = convertOldAccountRecord(old, counter);
    error = newFile.append(encodeAccountRecord(record));
    if (error != 0) return stopped(error, "writing", kUnfinishedAccountFileName);
    int pauseMs = pacing.pauseAfter(counter + 1);
    if (pauseMs > 0 || counter + 1 == total) showProgress(progressColumn, progressRow, record.name, counter + 1, total);
    if (pauseMs > 0) services().events->pause(pauseMs);
  }
  std::string backup;
  const FileFailure installed = newFile.install(backup);
  if (installed) return {installed->dosError, installed};
  conversion.writing = false;
  normal();
  writeLine();
  if (!backup.empty()) {
    writeLine(std::string("The accounts already in ") + kAccountFileName + " are kept in " + backup + ".");
  }
  const int closed = oldFile.close();
  if (closed != 0) return stopped(closed, "closing", kOldAccountFileName);
  // The whole accounts are in place; the rest of the old file is no account.
  if (oldFile.leftoverBytes() > 0) {
    writeLine(leftoverMessage(oldFile.leftoverBytes()));
    return stopped(dosError::diskReadError, "reading", kOldAccountFileName);
  }
  screen.textAttr = kBlinkingYellow;
  writeLine("** Conversion Completed **");
  writeLine();
  screen.textAttr = kLightGrey;
  return {0, std::nullopt};
}
}  // namespace

FileResult<int> runConverter(const char* oldDirectory, FileSystem& files) {
  conversion = {};
  setShutdownHandler(leaveConsoleTidy);
  // One run at a time, decided before anything is shown or asked; a claim
  // that fails otherwise is tried again, and reported, where the file is made.
  NewAccountFile newFile(files);
  if (newFile.claim() == kClaimedByAnotherRun) return refuseSecondRun();
  conversion.newFile = &newFile;
  const FileResult<int> result = convertOnce(oldDirectory, newFile, files);
  // The new file's state is told while it is there; the end that follows
  // finds nothing more to tell.
  leaveConsoleTidy();
  conversion = {};
  return result;
}
