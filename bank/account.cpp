/*
 * Keeps accounts as fixed-size records in one file, each addressed by its position, through the
 * shared accountFile handle. openAccountFile has to run before the calls that read, write or
 * measure the file. findOrCreateAccount searches from the start and fills currentAccount from the
 * match or with a fresh record it appends. Disk errors end in runtimeError, after a failed write
 * or shortening has been followed by an attempt to put the old bytes back.
 */
#include "bank/account.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/program_exit.h"

AccountRecord currentAccount;
RecordFile accountFile;

namespace {
// The offsets follow from the field widths: 1 + 30 = 31, 31 + 4 = 35, and 35 + 4 = 39, the record
// size. A change to one width moves everything after it.
constexpr size_t kNameOffset = 1;
constexpr size_t kNumberOffset = 31;
constexpr size_t kBalanceOffset = 35;
// Records read per system call by the search: about 156 KiB.
constexpr size_t kSearchBlockRecords = 4096;

// Shifting an unsigned copy gives low byte first on any host and also works for negative values:
// 300 is stored as 2C 01 00 00 and -1 as FF FF FF FF.
void putInt32(uint8_t* at, int32_t value) {
  uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int32_t getInt32(const uint8_t* at) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(bits);
}

int64_t accountFileSize() {
  int error = 0;
  int64_t size = accountFile.size(error);
  if (error != 0) runtimeError(error);
  return size;
}

// A stored name holds at most 30 characters, whatever a damaged length byte says.
bool nameMatches(const uint8_t* record, const std::string& name) {
  // The size tests come first, so memcmp stays inside the 30 name bytes; a length byte of 200
  // never equals a permitted size.
  return name.size() <= kMaxAccountNameLength && record[0] == name.size() &&
         std::memcmp(record + kNameOffset, name.data(), name.size()) == 0;
}
}  // namespace

AccountBytes encodeAccountRecord(const AccountRecord& record) {
  // Starting from zeros keeps stray memory out of the file and makes equal records encode to equal
  // bytes.
  AccountBytes bytes{};
  size_t length = std::min(record.name.size(), kMaxAccountNameLength);
  bytes[0] = static_cast<uint8_t>(length);
  std::memcpy(bytes.data() + kNameOffset, record.name.data(), length);
  putInt32(bytes.data() + kNumberOffset, record.recordNumber);
  putInt32(bytes.data() + kBalanceOffset, record.balance);
  return bytes;
}

AccountRecord decodeAccountRecord(const uint8_t* bytes) {
  AccountRecord record;
  size_t length = std::min<size_t>(bytes[0], kMaxAccountNameLength);
  record.name.assign(reinterpret_cast<const char*>(bytes + kNameOffset), length);
  record.recordNumber = getInt32(bytes + kNumberOffset);
  record.balance = getInt32(bytes + kBalanceOffset);
  return record;
}

// A stored name can hold only 30 characters, so a longer caller name is
// matched by the same first 30: the caller finds the account again next call.
std::string accountNameFor(const std::string& userName) { return userName.substr(0, kMaxAccountNameLength); }

void openAccountFile() {
  int error = accountFile.openOrCreate(kAccountFileName);
  if (error != 0) runtimeError(error);
}

void closeAccountFile() {
  int error = accountFile.close();
  if (error != 0) runtimeError(error);
}

// The division drops the remainder: 100 bytes are 2 records, with 22 bytes not counted.
int32_t accountRecordCount() { return static_cast<int32_t>(accountFileSize() / kAccountRecordSize); }

AccountRecord readAccountRecord(int32_t index) {
  AccountBytes bytes{};
  int error = accountFile.readAt(static_cast<int64_t>(index) * kAccountRecordSize, bytes.data(), bytes.size());
  if (error != 0) runtimeError(error);
  return decodeAccountRecord(bytes.data());
}

void writeAccountRecord(const AccountRecord& record) {
  int64_t offset = static_cast<int64_t>(record.recordNumber) * kAccountRecordSize;
  int64_t sizeBefore = accountFileSize();
  // Keep what the write covers, so a failed write can be undone.
  std::vector<uint8_t> previous;
  if (offset >= 0 && offset < sizeBefore) {
    // Near the end only the bytes that exist can be saved: in a 50-byte file, record 1 starts at
    // 39 and 11 bytes are kept. A record appended at the end saves none.
    previous.resize(static_cast<size_t>(std::min<int64_t>(kAccountRecordSize, sizeBefore - offset)));
    int error = accountFile.readAt(offset, previous.data(), previous.size());
    if (error != 0) runtimeError(error);
  }
  AccountBytes bytes = encodeAccountRecord(record);
  int error = accountFile.writeAt(offset, bytes.data(), bytes.size());
  if (error != 0) {
    // Undoing takes two steps: overwritten bytes go back, then any growth is cut off. A failed
    // append needs only the second.
    if (!previous.empty()) accountFile.writeAt(offset, previous.data(), previous.size());
    int sizeError = 0;
    if (accountFile.size(sizeError) > sizeBefore) accountFile.truncate(sizeBefore);
    runtimeError(error);
  }
}

void deleteAccountRecord(int32_t index) {
  int64_t size = accountFileSize();
  int64_t count = size / static_cast<int64_t>(kAccountRecordSize);
  if (index < 0 || index >= count) return;
  int64_t from = static_cast<int64_t>(index) * kAccountRecordSize;
  // Everything from the deleted record on, a cut last record included: what
  // a failure puts back.
  std::vector<uint8_t> tail(static_cast<size_t>(size - from));
  int error = accountFile.readAt(from, tail.data(), tail.size());
  if (error != 0) runtimeError(error);

  // With 5 records and index 1, the tail holds records 1 to 4 and three of them move: the copy
  // skips the first 39 bytes and takes the next 117.
  size_t movedRecords = static_cast<size_t>(count - index - 1);
  std::vector<uint8_t> moved(tail.begin() + kAccountRecordSize,
                             tail.begin() + static_cast<std::ptrdiff_t>((movedRecords + 1) * kAccountRecordSize));
  for (size_t i = 0; i < movedRecords; ++i) {
    // The number must match the new place, because writeAccountRecord computes its offset from it;
    // an old number would send a later write to another account's record.
    putInt32(moved.data() + i * kAccountRecordSize + kNumberOffset, static_cast<int32_t>(index + i));
  }
  // Deleting the last record moves nothing, so only the shortening below remains.
  if (!moved.empty()) {
    error = accountFile.writeAt(from, moved.data(), moved.size());
    if (error != 0) {
      accountFile.writeAt(from, tail.data(), tail.size());
      runtimeError(error);
    }
  }
  // The new length is counted in whole records, so a cut last record goes too: 205 bytes (5
  // records and 10 bytes) become 156.
  error = accountFile.truncate((count - 1) * static_cast<int64_t>(kAccountRecordSize));
  if (error != 0) {
    accountFile.writeAt(from, tail.data(), tail.size());
    runtimeError(error);
  }
}

int32_t findAccount(const std::string& name, AccountRecord* found) {
  int64_t size = accountFileSize();
  int64_t wholeRecords = size / static_cast<int64_t>(kAccountRecordSize);
  std::vector<uint8_t> block(kSearchBlockRecords * kAccountRecordSize);
  for (int64_t first = 0; first < wholeRecords; first += kSearchBlockRecords) {
    // The last block may be smaller: 5000 records are read as 4096 and then 904.
    size_t count = static_cast<size_t>(std::min<int64_t>(kSearchBlockRecords, wholeRecords - first));
    int error = accountFile.readAt(first * kAccountRecordSize, block.data(), count * kAccountRecordSize);
    if (error != 0) runtimeError(error);
    for (size_t i = 0; i < count; ++i) {
      const uint8_t* record = block.data() + i * kAccountRecordSize;
      if (!nameMatches(record, name)) continue;
      if (found) *found = decodeAccountRecord(record);
      // The index comes from the position in the file, not from the number stored in the record.
      return static_cast<int32_t>(first + i);
    }
  }
  // The search reads on into the cut record, which ends short.
  if (size % static_cast<int64_t>(kAccountRecordSize) != 0) runtimeError(dosError::diskReadError);
  return -1;
}

void findOrCreateAccount(const std::string& userName, void (*announceNewAccount)()) {
  std::string name = accountNameFor(userName);
  if (findAccount(name, &currentAccount) >= 0) return;
  if (announceNewAccount) announceNewAccount();
  // The failed search has already ruled out a cut last record, so the record count is exactly the
  // position at the end of the file.
  currentAccount = AccountRecord{name, accountRecordCount(), 0};
  writeAccountRecord(currentAccount);
}
