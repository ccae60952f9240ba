// The account file "ZORERAZE.DAT": fixed 39-byte records with no header,
// record k at byte 39 * k, integers little-endian. Shared with the converter,
// so nothing here calls into the door runtime.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/files.h"

constexpr size_t kAccountRecordSize = 39;
constexpr size_t kMaxAccountNameLength = 30;
constexpr char kAccountFileName[] = "ZORERAZE.DAT";

struct AccountRecord {
  std::string name;  // at most 30 CP437 characters
  int32_t recordNumber = 0;  // the record's own 0-based position in the file
  int32_t balance = 0;  // minutes banked
  bool operator==(const AccountRecord&) const = default;
};

using AccountBytes = std::array<uint8_t, kAccountRecordSize>;

// Name length byte, 30 name bytes (zeros after the name), number, balance.
AccountBytes encodeAccountRecord(const AccountRecord& record);
// A stored length above 30 is taken as 30.
AccountRecord decodeAccountRecord(const uint8_t* bytes);

// The name under which a caller's account is stored: the first 30 characters.
std::string accountNameFor(const std::string& userName);

extern AccountRecord currentAccount;
extern RecordFile accountFile;

// Opens the account file in the current directory for reading and writing,
// creating it empty when it cannot be opened; a failed creation ends the
// program with its run-time error.
void openAccountFile();
void closeAccountFile();

// Whole records in the file (a cut last record does not count).
int32_t accountRecordCount();
// Record `index` as stored; a read error ends the program.
AccountRecord readAccountRecord(int32_t index);
// Writes `record` at the position its recordNumber names, in one write that is
// flushed to the disk. On failure nothing is left half-written and the
// program ends with its run-time error.
void writeAccountRecord(const AccountRecord& record);

// Removes record `index` (0 <= index < count) and closes the gap: every later
// record moves one place down and takes its new position as its number, and
// the file ends one record sooner. The moved records go in one flushed write
// before the file is shortened; should either step fail, the old bytes are
// written back and the program ends with the run-time error. A crash between
// the two steps leaves the last account twice at the end, each copy numbered
// for its place, rather than a lost or half record.
void deleteAccountRecord(int32_t index);

// Index of the first record named `name` (exact bytes), or -1; `found`, when
// given, receives that record. Reads the file in large blocks. A cut last
// record that the search reaches is a read error.
int32_t findAccount(const std::string& name, AccountRecord* found = nullptr);

// Loads the caller's account into currentAccount, appending a new one with
// balance 0 when there is none; `announceNewAccount` runs before the append.
void findOrCreateAccount(const std::string& userName, void (*announceNewAccount)());
