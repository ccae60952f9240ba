#include "bank/program_flow.h"

#include <string>

#include "account/account.h"
#include "account/account_log.h"
#include "bank/atm_screens.h"
#include "bank/balance_limits.h"
#include "bank/caller_account.h"
#include "bank/hand_back.h"
#include "bank/main_menu.h"
#include "bank/setup_check.h"
#include "bank/time_bank_state.h"
#include "door/both_sides_output.h"
#include "door/caller_identity.h"
#include "door/caller_line.h"
#include "door/command_line.h"
#include "door/key_input.h"
#include "door/session.h"
#include "door/startup.h"
#include "platform/files.h"
#include "platform/program_exit.h"
#include "platform/services.h"
#include "rip/rip_commands.h"

namespace {
constexpr int kClosingPauseMs = 5000;

void putAt(int column, int row, const char* text) {
  gotoXY(column, row);
  sendString(text);
}

// A run that unwinds instead of ending (a test's end of the program) takes
// its record back from the end of the call, which may still come.
struct CallerTerminalResetScope {
  CallerTerminalResetScope() = default;
  CallerTerminalResetScope(const CallerTerminalResetScope&) = delete;
  CallerTerminalResetScope& operator=(const CallerTerminalResetScope&) = delete;
  ~CallerTerminalResetScope() {
    setCallerTerminalReset(nullptr);
    setEndReport(nullptr);
  }
};
// The log lies in the folder the door was started in, as the account file
// does; a start refused in a folder that holds none of the door's files (the
// sysop trying `kelvaro` at home) leaves nothing there. --check changes no file.
bool logsInThisFolder(FileSystem& files, const std::vector<std::string>& words) {
  if (doorOptions.checkSetUp) return false;
  if (fileExists(kAccountLogFileName, files) || fileExists(kAccountFileName, files)) return true;
  const std::vector<std::string> parameters = parseCommandLine(words, DoorOptions{}, handBackKeywords()).parameters;
  return !parameters.empty() && fileExists(parameters.front(), files);
}

// A refused start or a run-time error, for the caller the start knew.
void logEarlyEnd(FileSystem& files, const std::vector<std::string>& words, const std::string& reason) {
  if (!logsInThisFolder(files, words)) return;
  const bool callerKnown = !doorSession.userName.empty();
  appendAccountLogEvent({.account = callerKnown ? doorSession.userName : CountedString(),
                         .node = callerKnown ? doorSession.nodeNumber : -1,
                         .what = reason},
                        files);
}

}  // namespace

void askGraphicsMode(TimeBankState& bank) {
  clearScreen();
  sendLine("");
  sendString("Do you want (R)ipScrip, or (A)nsi Graphics? ");
  uint8_t key = 0;
  do {
    key = getKey();
  } while (key != 'R' && key != 'r' && key != 'A' && key != 'a');
  bank.ripMode = key == 'R' || key == 'r';
  // The answer is the caller's own word about the terminal, over the drop
  // file's: ANSI screens, and RIP terminals take ANSI text as well.
  setCallerAnsi(true);
  // A RIP terminal shows CP437, and RIPscrip itself is ASCII.
  if (bank.ripMode) callerLineUseUtf8(false);
  clearScreen();
}

void drawClosingScreen(const TimeBankState& bank) {
  int x = 46;
  int y = 5;
  if (bank.ripMode) {
    clearScreen();
    x = 5;
    y = 3;
  } else {
    for (int row = 4; row <= 15; ++row) putAt(46, row, "                            ");
  }
  setColor(14, 0);
  putAt(x, y, (std::string("  ") + kDoorVersion).c_str());
  setColor(12, 0);
  putAt(x, y + 2, "Thank you for using the bank");
  setColor(15, 0);
  putAt(x, y + 3, "Your minutes are kept safe");
  setColor(9, 0);
  putAt(x, y + 4, "until your next call.");
  services().events->pause(kClosingPauseMs);
}

void endCallForCaller(const TimeBankState& bank) {
  // A RIP caller goes back to the BBS without the machine drawn, the bank's
  // text window or its live buttons. The reset clears the caller's screen,
  // so the reason of a forced end comes again after it, as plain text.
  if (bank.ripMode) {
    ripResetCallerTerminal();
    if (const char* reason = forcedEndMessage()) sendRemote(std::string(reason) + "\r\n");
  }
  if (runtimeErrorEnding() != 0) sendRemote("\r\n" + runtimeErrorNotice(bank) + "\r\n");
}

void showNameTaken(const TimeBankState& bank) {
  drawWelcome(bank);
  const int x = bank.ripMode ? 3 : 46;
  const int y = bank.ripMode ? 7 : 9;
  setColor(12, 0);
  putAt(x, y, "This name is taken by");
  putAt(x, y + 1, "another user of this BBS.");
  setColor(2, 0);
  putAt(x, y + 3, "Account Balance : ");
  setColor(15, 0);
  sendNumber(0);
  setColor(10, 0);
  putAt(x, y + 5, "Please ask the sysop.");
  services().events->pause(kClosingPauseMs);
}

void endOnBankError(const FileError& error) {
  if (error.cause == FileErrorCause::locked) tellCallerAccountFileLocked();
  endOnFileError(error);
}

void endOnBankError(const FileFailure& error) {
  if (error) endOnBankError(*error);
}

BankCall bankCallFromRecords() {
  BankCall call;
  call.userName = doorSession.userName;
  call.alias = doorSession.alias;
  call.accountName = callerAccountName(doorSession);
  call.userNumber = doorSession.userNumber;
  call.securityLevel = doorSession.securityLevel;
  call.nodeNumber = doorSession.nodeNumber;
  // A local logon reads no drop file, so it has no kind.
  const DropFileKind* kind = isLocalLogon(commandLine) ? nullptr : doorConfig.bbsType;
  call.callerIsSysop = sysopRuleAdmits(sysopRuleFor(kind, doorOptions, doorConfig), doorConfig, doorSession);
  call.parameters = commandLine;
  call.dropFilePath = doorConfig.dropFilePath;
  call.handBack = doorOptions.handBack;
  call.handBackPath = doorOptions.handBackPath;
  call.bankMinutes = doorOptions.bankMinutes;
  return call;
}

void startTimeBankDoor(TimeBankState& bank, const std::vector<std::string>& words) {
  setEndReport([&bank, words](const std::string& reason) { logEarlyEnd(bank.files, words, reason); });
  setCallerTerminalReset([&bank] { endCallForCaller(bank); });
  doorStartup(
      bank.files, {words, doorOptions, doorSession, handBackKeywords()},
      [&bank] {
        bank.call = bankCallFromRecords();
        const FileResult<StartupProblem> checked = checkHandBackAtStartup(bank);
        endOnBankError(checked.error);
        endOnStartupProblem(checked.value);
      },
      [&bank] {
        const FileResult<int> checked = checkSetUp(bank, bankCallFromRecords);
        endOnBankError(checked.error);
        endProgramOnSignal();
        endProgram(checked.value);
      });
}

void runTimeBank(FileSystem& files, const std::vector<std::string>& words) {
  // On the stack of a run that never returns, so it outlives every call back.
  TimeBankState bank{files};
  const CallerTerminalResetScope scope;
  startTimeBankDoor(bank, words);
  askGraphicsMode(bank);
  if (bank.ripMode) {
    showRipAtm();
  } else {
    showAnsiAtm(bank);
  }
  endOnBankError(openCallersAccount(bank));
  if (bank.accountTaken) {
    // Nothing of the account, and no minutes, change hands.
    showNameTaken(bank);
    clearScreen();
    endProgram(0);
  }
  endOnBankError(setBalanceLimits(bank));
  bank.callMinutes = doorSession.minutesLeft;
  bank.callStartMinutes = bank.callMinutes;
  setDoorTitle(std::string(kDoorVersion) + (bank.ripMode ? " <RIP MODE>" : " <ANSI MODE>"));
  endOnBankError(mainMenu(bank));
  drawClosingScreen(bank);
  clearScreen();
  endProgram(0);
}
