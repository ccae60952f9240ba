// The account file of the previous release, "VAULT.DAT": 262-byte records and
// no header. A record holds the name as a counted string of up to 255
// characters (bytes 0-255), the balance as a signed 16-bit little-endian
// number (bytes 256-257) and four bytes this release has no use for.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "account/account.h"
#include "platform/file_system.h"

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
// read-only, and the converter never writes to it. Records are read in large
// blocks, so a file of many thousand accounts costs a few reads. Its calls
// on the disk go through `files`.
class OldAccountFile {
 public:
  explicit OldAccountFile(FileSystem& files) : files_(files) {}
  OldAccountFile(const OldAccountFile&) = delete;
  OldAccountFile& operator=(const OldAccountFile&) = delete;
  ~OldAccountFile();

  // 0, or the DOS error (a directory or other non-file counts as access denied).
  int open(const std::string& path);
  // The whole records the file held when it was opened, and the bytes after
  // them that make no whole record (a damaged file).
  int32_t wholeRecords() const { return wholeRecords_; }
  int64_t leftoverBytes() const { return leftoverBytes_; }
  // The next whole record; 100 when fewer than 262 bytes are left.
  int readNext(OldAccountBytes& record);
  int close();

 private:
  FileSystem& files_;
  int fd_ = -1;
  int32_t wholeRecords_ = 0;
  int64_t leftoverBytes_ = 0;
  int64_t position_ = 0;  // of the first byte not yet read into the block
  std::vector<uint8_t> block_;
  size_t blockUsed_ = 0;  // of block_, already handed out
};
