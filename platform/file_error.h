// What went wrong with a file, as a value the layers below the programs'
// tops hand back up: the DOS error number the program ends with, and what it
// was doing ("writing 'ZORERAZE.DAT'"). Only a program's top turns one into
// its "Runtime error N" end (endOnFileError, platform/program_exit.h).
#pragma once

#include <optional>
#include <string>

// DOS run-time error numbers used for file errors.
namespace dosError {
constexpr int fileNotFound = 2;
constexpr int pathNotFound = 3;
constexpr int accessDenied = 5;
constexpr int diskReadError = 100;
constexpr int diskWriteError = 101;
constexpr int fileNotOpen = 103;
}  // namespace dosError

// Why a step stopped: a file call failed, the account lock was not had in
// time (another node kept it), or a signal arrived during a wait.
enum class FileErrorCause { failed, locked, signalled };

struct FileError {
  int dosError = 0;
  std::string operation = {};  // "reading", "renaming", ...; empty when nothing more is said
  std::string file = {};
  std::string more = {};  // said after the file: " over 'OLD'" for a rename
  FileErrorCause cause = FileErrorCause::failed;
  // The step that stopped had got far enough that its change lasts (the
  // next step finishes it).
  bool changeKept = false;

  // "reading 'PATH'", "renaming 'NEW' over 'OLD'", or empty.
  std::string what() const;
  bool operator==(const FileError&) const = default;
};

// Empty when all went well.
using FileFailure = std::optional<FileError>;

// A value, or why there is none.
template <typename T>
struct FileResult {
  T value{};
  FileFailure error = std::nullopt;
  bool ok() const { return !error; }
};

// A failure of `operation` on `file`, or none for a DOS error of 0.
FileFailure fileFailure(int dosErrorNumber, const char* operation = "", const std::string& file = {});
