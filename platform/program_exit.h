// The one way out of the program. Whatever ends it (the normal end, a start-up
// error, a forced end, a signal, a run-time error) comes through endProgram,
// which runs the shutdown handler exactly once, gives the terminal back and
// exits with the chosen code. Only the programs' tops and the door's runtime
// (its waits for the caller, start-up's refusals) end the program; below
// them a file error comes back up as a FileError (platform/file_error.h).
// The handlers registered here stay global by design: an end can come from
// any wait, and a signal's hook runs inside the handler, where nothing can
// be handed in.
#pragma once

#include <functional>
#include <string>

#include "platform/file_error.h"

using ShutdownHandler = void (*)();

// The handler that runs once at every end (doorShutdown in the door).
void setShutdownHandler(ShutdownHandler handler);

// Run first at every end, before the shutdown handler and any message: the
// layers above give back here what other processes wait for (the account
// file's lock), so that nothing held waits on the caller's line or the
// console. Each runs at every end (also an end within the shutdown) and must
// do nothing when there is nothing to give back. Adding one twice adds it once.
using ReleaseAtEnd = void (*)();
void addReleaseAtEnd(ReleaseAtEnd release);

// Catches SIGHUP, SIGTERM and SIGINT. They are delivered through a pipe that
// every wait polls, so the end runs in the program's own thread.
void installSignalHandlers();
int signalPipeFd();
// Ends the program if a signal has arrived; the waits call this.
void endProgramOnSignal();
// True when a signal has arrived that endProgramOnSignal would end on.
bool signalPending();
// Runs inside the signal handler once the signal is recorded, so that a
// blocking call poll() cannot wait for can be left at once
// (platform/bounded_blocking_call). Async-signal-safe code only.
using SignalArrivalHook = void (*)();
void setSignalArrivalHook(SignalArrivalHook hook);

// The application's record of an end that was not the call's own (a start
// refused for its set-up, a run-time error): the sysop's log gets a line with
// the reason as the program gave it. Runs once, at the first such end; it
// must not end the program itself.
using EndReport = std::function<void(const std::string& reason)>;
void setEndReport(EndReport report);
void reportEnd(const std::string& reason);

[[noreturn]] void endProgram(int exitCode);
// Shows "Runtime error N" and what the program was doing ("writing
// 'ZORERAZE.DAT'") on the local console and on standard error, reports it
// (reportEnd), and ends with exit code N.
[[noreturn]] void runtimeError(int dosErrorNumber, const std::string& what = {});
// What runtimeError shows: "Runtime error 101 writing 'ZORERAZE.DAT' (Disk
// write error)".
std::string runtimeErrorLine(int dosErrorNumber, const std::string& what);
// The run-time error the program is ending with, 0 on any other end: for
// the shutdown handler, which may tell the caller.
int runtimeErrorEnding();
// "reading 'PATH'" and the like, for runtimeError.
std::string fileOperation(const char* operation, const std::string& path);
// The programs' tops end so on an error handed up to them: the run-time
// error of its number and what was being done, or for a wait left on a
// signal, the signal's end.
[[noreturn]] void endOnFileError(const FileError& error);

// What finally leaves the process once the handler has run. The default
// restores the terminal and calls _exit; tests replace it with one that
// unwinds back into the test (it must not return).
using ExitImplementation = void (*)(int exitCode);
void setExitImplementation(ExitImplementation implementation);
// Lets the next endProgram run the shutdown handler again (tests only).
void resetProgramExitForTests();
