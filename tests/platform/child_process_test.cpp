/*
 * Starts small shell scripts through PosixChildProcess and checks the start, the wait, the signals
 * and what is left afterwards; the choice of a command interpreter is checked on plain values. A
 * script leaves its evidence in files of a scratch directory, which the test reads once run has
 * returned. Where a signal is needed, the script sends it to its parent, so it arrives while run
 * is waiting. Every script test runs once for each of the two exit watches.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/program_exit.h"
#include "tests/support/fake_door.h"
#include "tests/support/temp_directory.h"

namespace {

TEST(CommandInterpreter, ComspecThenShellThenBinSh) {
  struct Case {
    const char* comspec;
    const char* shell;
    std::string chosen;
  } cases[] = {
      {"/opt/dos/command", "/bin/bash", "/opt/dos/command"},
      {nullptr, "/bin/bash", "/bin/bash"},
      {"", "/bin/zsh", "/bin/zsh"},  // an empty value counts as unset
      {nullptr, nullptr, "/bin/sh"},
      {"", "", "/bin/sh"},
  };
  for (const Case& c : cases) EXPECT_EQ(commandInterpreter(c.comspec, c.shell), c.chosen) << c.chosen;
}

// Real programs: small shell scripts in a scratch directory.
class PosixChildProcessTest : public FakeDoor, public ::testing::WithParamInterface<PosixChildProcess::ExitWatch> {
 protected:
  std::string script(const std::string& name, const std::string& body) {
    std::string path = dir + "/" + name;
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it is made executable and run.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  std::string read(const std::string& name) { return scratch_.read(name); }
  bool exists(const std::string& name) { return scratch_.exists(name); }

  PosixChildProcess child{GetParam()};
  TempDirectory scratch_{"kelvaro-child"};
  // Initialised from scratch_, so it must stay declared after it.
  std::string dir = scratch_.path().string();
};

TEST_P(PosixChildProcessTest, RunsTheProgramAndWaitsForItsEnd) {
  // The pause exposes a run that returns too early: the file would not be there yet.
  std::string program = script("shell", "sleep 0.2; echo done > '" + dir + "/out'");
  EXPECT_TRUE(child.run(program));
  EXPECT_EQ(read("out"), "done\n");
}

TEST_P(PosixChildProcessTest, ProgramsThatCannotStart) {
  std::ofstream(dir + "/not-executable") << "#!/bin/sh\n";
  EXPECT_FALSE(child.run(dir + "/no-such-program"));
  EXPECT_FALSE(child.run(dir + "/not-executable"));
  EXPECT_FALSE(child.run(""));
  // A bare name is looked up in PATH.
  EXPECT_TRUE(child.run("true"));
}

TEST_P(PosixChildProcessTest, ProgramStartsWithNoSignalIgnored) {
  installSignalHandlers();  // the door ignores SIGPIPE, and SIGINT while it waits
  // $$ is the script's own pid, so the line shows the mask the program was started with; all zeros
  // means that no signal is ignored.
  script("shell", "grep SigIgn /proc/$$/status > '" + dir + "/ignored'");
  EXPECT_TRUE(child.run(dir + "/shell"));
  EXPECT_EQ(read("ignored"), "SigIgn:\t0000000000000000\n");
}

TEST_P(PosixChildProcessTest, InterruptKeyIsTheProgramsWhileItRuns) {
  installSignalHandlers();
  script("shell", "kill -INT $PPID; sleep 0.1; echo survived > '" + dir + "/out'");
  EXPECT_EQ(exitCodeOf([&] { EXPECT_TRUE(child.run(dir + "/shell")); }), -1);
  EXPECT_EQ(read("out"), "survived\n");
  // Afterwards Ctrl-C ends the door again.
  struct sigaction now {};
  sigaction(SIGINT, nullptr, &now);
  EXPECT_NE(now.sa_handler, SIG_IGN);
}

TEST_P(PosixChildProcessTest, SignalThatEndsTheDoorEndsTheProgramFirst) {
  struct Case {
    const char* what;
    std::string prelude;
  } cases[] = {
      {"a program that goes on hang-up", ""},
      {"a program that ignores the hang-up is killed", "trap '' HUP; "},
  };
  for (const Case& c : cases) {
    resetProgramExitForTests();
    installSignalHandlers();
    // exec keeps the pid, so the number written is also that of the sleep, and an ignored HUP
    // stays ignored across it.
    script("shell", c.prelude + "echo $$ > '" + dir + "/pid'; kill -TERM $PPID; exec sleep 30");
    EXPECT_EQ(exitCodeOf([&] { child.run(dir + "/shell"); }), 128 + SIGTERM) << c.what;
    pid_t pid = std::stoi(read("pid"));
    errno = 0;
    // Signal 0 only asks whether the pid exists. A zombie would still be found, so ESRCH shows
    // that the program was also waited for.
    EXPECT_EQ(kill(pid, 0), -1) << c.what;  // gone, and reaped
    EXPECT_EQ(errno, ESRCH) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(ExitWatches, PosixChildProcessTest,
                         ::testing::Values(PosixChildProcess::ExitWatch::pidFd,
                                           PosixChildProcess::ExitWatch::sigChild),
                         [](const auto& info) {
                           return info.param == PosixChildProcess::ExitWatch::pidFd ? "PidFd" : "SigChild";
                         });

}  // namespace
