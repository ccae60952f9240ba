// The records of the account file "ZORERAZE.DAT": fixed 39-byte records with
// no header, record k at byte 39 * k, integers little-endian. Shared with the
// converter, so nothing here calls into the door runtime.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr size_t kAccountRecordSize = 39;
constexpr size_t kMaxAccountNameLength = 30;
constexpr char kAccountFileName[] = "ZORERAZE.DAT";
// The new file of a change of many records, renamed over the account file.
constexpr char kAccountReplacementFileName[] = "ZORERAZE.TMP";

struct AccountRecord {
  std::string name;          // at most 30 CP437 characters
  int32_t recordNumber = 0;  // the record's own 0-based position in the file
  int32_t balance = 0;       // minutes banked
  bool operator==(const AccountRecord&) const = default;
};

using AccountBytes = std::array<uint8_t, kAccountRecordSize>;

// Name length byte, 30 name bytes (zeros after the name), number, balance.
AccountBytes encodeAccountRecord(const AccountRecord& record);
// A stored length above 30 is taken as 30.
AccountRecord decodeAccountRecord(const uint8_t* bytes);

// On the stored bytes of one record, leaving every other byte as it is: a
// writer keeps what it does not change, padding after the name included.
// A stored name holds at most 30 characters, whatever a damaged length byte says.
// How a name is compared: byte for byte, or with the letters A-Z and a-z
// taken alike.
enum class NameMatch { exact, ignoringCase };
bool storedNameIs(const uint8_t* bytes, const std::string& name, NameMatch match = NameMatch::exact);
bool sameNameIgnoringCase(const std::string& a, const std::string& b);
void putStoredNumber(uint8_t* bytes, int32_t recordNumber);
void putStoredBalance(uint8_t* bytes, int32_t balance);

// The name under which a caller's account is stored: the first 30 characters.
std::string accountNameFor(const std::string& userName);
