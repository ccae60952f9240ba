#include "door/dos_shell.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "door/both_sides_output.h"
#include "door/caller_line.h"
#include "door/sysop_chat.h"
#include "platform/child_process.h"
#include "platform/program_exit.h"
#include "platform/services.h"

namespace {
constexpr char kDroppedMessage[] = "Your sysop has dropped to DOS.....";
constexpr char kReturnHint[] = "Type EXIT to return to the door.....";
constexpr char kCallerGoneNotice[] = "\xFE Loss of Carrier Detected!  The caller has hung up.";
constexpr int kMessageColour = 14;  // yellow

// A program cannot change the door's own directory here, but it can remove
// or rename it, and then the door's relative file names lead nowhere.
void returnToDirectory(const std::filesystem::path& directory) {
  if (directory.empty()) return;
  std::error_code error;
  std::filesystem::current_path(directory, error);
  if (!error) return;
  runtimeError(error == std::errc::permission_denied ? dosError::accessDenied : dosError::pathNotFound,
               fileOperation("returning to the folder", directory.string()));
}
}  // namespace

void dosShell() {
  Services& svc = services();
  ConsoleCells& console = svc.console;
  ScreenPlace place = currentScreenPlace();
  std::vector<uint8_t> image;
  saveScreenRect(1, 1, kScreenColumns, kScreenRows, image);

  // The last the caller sees until the sysop is back.
  setColor(kMessageColour, 0);
  sendLine("");
  sendLine(kDroppedMessage);
  callerLineFlush();  // before the shell, not when the sysop is back

  std::error_code noDirectory;
  std::filesystem::path directory = std::filesystem::current_path(noDirectory);

  // For the sysop only; the status bar stays until the shell writes over it.
  console.textAttr = 0x07;
  console.clearWindow();
  console.writeText(std::string(kReturnHint) + "\r\n");

  if (svc.display) svc.display->suspend(console);
  // The sysop hears of a hang-up at once; the door ends when the shell does.
  bool told = false;
  auto watchCaller = [&svc, &told] {
    if (told || localMode() || carrierDetect()) return;
    told = true;
    if (svc.display) svc.display->noticeWhileSuspended(kCallerGoneNotice);
  };
  // An interpreter that cannot be started is not reported: the door goes on.
  if (svc.childProcess) svc.childProcess->run(commandInterpreter(), watchCaller);
  if (svc.display) svc.display->resume(console);

  returnToDirectory(directory);
  restoreScreenRect(1, 1, kScreenColumns, kScreenRows, image);
  console.gotoXY(place.column, place.row);
  paintBack(image, place);
}
