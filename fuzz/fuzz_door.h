// What the fuzz targets share: a door whose every end unwinds back into the
// target instead of leaving the process, and the checks each run ends with.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "door/session.h"
#include "door/startup_problem.h"
#include "platform/program_exit.h"
#include "platform/services.h"
#include "platform/text_reader.h"

struct FuzzProgramEnded {
  int exitCode;
};

inline void throwFuzzProgramEnded(int exitCode) { throw FuzzProgramEnded{exitCode}; }

// A fresh console before each run; the steps take their records as values.
inline void resetFuzzDoor() {
  services().console = ConsoleCells{};
  setShutdownHandler(nullptr);
  resetProgramExitForTests();
  setExitImplementation(throwFuzzProgramEnded);
}

// Every text of the session is a counted string of at most 255 characters.
inline void checkSession(const DoorSession& s) {
  for (const CountedString* text : {&s.userName, &s.alias, &s.city, &s.phoneNumber, &s.firstName}) {
    if (text->size() > kMaxTextLength) std::abort();
  }
}

// Runs one start-up step, which reads into `session`; only a start-up
// refusal (exit code 1) may stop it.
template <typename Body>
void runFuzzDoor(const DoorSession& session, Body body) {
  resetFuzzDoor();
  try {
    body();
  } catch (const FuzzProgramEnded& ended) {
    if (ended.exitCode != kStartupRefusedExitCode) std::abort();
    if (services().console.bellCount < 2) std::abort();  // a message may echo a BEL of its own
  }
  checkSession(session);
}

// A private scratch directory for targets that need files on disk, removed
// again when the fuzzer exits (one target's, so one directory per process).
inline std::filesystem::path fuzzScratchDirectory(const char* name) {
  static std::filesystem::path directory;
  directory =
      std::filesystem::temp_directory_path() / (std::string("kelvaro-fuzz-") + name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(directory);
  std::filesystem::create_directories(directory);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(directory, ignored);
  });
  return directory;
}

// With KELVARO_FUZZ_SEEDS=DIR a target writes its first inputs into DIR and
// exits. They are made from the drop-file kinds and the fixtures, so fuzz/run.sh
// keeps no list of its own and a new kind is fuzzed from its fixture on.
inline void writeSeedsWhenAsked(void (*writeSeeds)(const std::filesystem::path& directory)) {
  const char* directory = std::getenv("KELVARO_FUZZ_SEEDS");
  if (directory == nullptr) return;
  std::filesystem::create_directories(directory);
  writeSeeds(directory);
  std::exit(0);
}

inline void writeSeed(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline const std::filesystem::path kDropFileFixtures =
    std::filesystem::path(KELVARO_SOURCE_DIR) / "tests/fixtures/dropfiles";

inline std::string fixtureBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The fixtures named as a kind names its file (any letter case), in every
// folder of tests/fixtures/dropfiles but the fuzzers' findings.
inline std::vector<std::filesystem::path> fixturesNamed(const char* fileName) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kDropFileFixtures)) {
    const std::filesystem::path relative = entry.path().lexically_relative(kDropFileFixtures);
    if (entry.is_regular_file() && *relative.begin() != "fuzz" &&
        upperCase(entry.path().filename().string()) == upperCase(fileName)) {
      found.push_back(entry.path());
    }
  }
  return found;
}
