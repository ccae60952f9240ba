// The account file of the previous release, "VAULT.DAT": 262-byte records and
// no header. A record holds the name as a counted string of up to 255
// characters (bytes 0-255), the balance as a signed 16-bit little-endian
// number (bytes 256-257) and four bytes this release has no use for.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "bank/account.h"

constexpr size_t kOldAccountRecordSize = 262;
constexpr char kOldAccountFileName[] = "VAULT.DAT";

using OldAccountBytes = std::array<uint8_t, kOldAccountRecordSize>;

// The new record for an old one that becomes record `recordNumber` of the new
// file: the name's first 30 characters and the balance with its sign.
AccountRecord convertOldAccountRecord(const OldAccountBytes& old, int32_t recordNumber);

// Where the old file lies, as typed in DOS form: a blank directory means the
// current one ("VAULT.DAT"); otherwise a "\" is put between the directory and
// the name unless it already ends in "\" (or "/").
std::string oldAccountFilePath(const std::string& directory);

// The old file, opened for reading only: the sysop's old data may well be
// read-only, and the converter never writes to it.
class OldAccountFile {
 public:
  OldAccountFile() = default;
  OldAccountFile(const OldAccountFile&) = delete;
  OldAccountFile& operator=(const OldAccountFile&) = delete;
  ~OldAccountFile();

  // 0, or the DOS error (a directory or other non-file counts as access denied).
  int open(const std::string& path);
  // True when every byte has been read (a cut last record is not the end).
  // `error` is set when the file's size cannot be had.
  bool atEnd(int& error) const;
  // The next whole record; 100 when fewer than 262 bytes are left.
  int readNext(OldAccountBytes& record);
  int close();

 private:
  int fd_ = -1;
  int64_t position_ = 0;
};
