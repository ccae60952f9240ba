/*
 * Turns one account record into its 39 stored bytes and back, and compares or patches those bytes
 * in place without decoding the rest. The encoder, the decoder and the in-place writers share the
 * offsets below, so they keep to one layout. Name lengths are capped or compared before name bytes
 * are read, which keeps a damaged length byte from leading past the name field.
 */
#include "account/account.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr size_t kNameOffset = 1;
// The name field runs from 1 to 30, so the number starts at 31, the balance at 35, and 35 + 4
// gives the record size of 39.
constexpr size_t kNumberOffset = 31;
constexpr size_t kBalanceOffset = 35;

void putInt32(uint8_t* at, int32_t value) {
  // Shifting an unsigned copy fixes the byte order whatever the machine's own is, negative values
  // included: -2 is stored as FE FF FF FF.
  uint32_t bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int32_t getInt32(const uint8_t* at) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(at[i]) << (8 * i);
  return static_cast<int32_t>(bits);
}
}  // namespace

AccountBytes encodeAccountRecord(const AccountRecord& record) {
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

namespace {
// Bytes outside A-Z come back unchanged, so accented CP437 letters of different case stay
// different.
uint8_t asciiLower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(const uint8_t* a, const uint8_t* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (asciiLower(a[i]) != asciiLower(b[i])) return false;
  }
  return true;
}
}  // namespace

bool storedNameIs(const uint8_t* bytes, const std::string& name, NameMatch match) {
  // A length byte above 30 can equal no size that passes the first test, so both comparisons below
  // stay inside the name field.
  if (name.size() > kMaxAccountNameLength || bytes[0] != name.size()) return false;
  const auto* text = reinterpret_cast<const uint8_t*>(name.data());
  if (match == NameMatch::exact) return std::memcmp(bytes + kNameOffset, text, name.size()) == 0;
  return equalIgnoringCase(bytes + kNameOffset, text, name.size());
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && equalIgnoringCase(reinterpret_cast<const uint8_t*>(a.data()),
                                                   reinterpret_cast<const uint8_t*>(b.data()), a.size());
}

void putStoredNumber(uint8_t* bytes, int32_t recordNumber) { putInt32(bytes + kNumberOffset, recordNumber); }

void putStoredBalance(uint8_t* bytes, int32_t balance) { putInt32(bytes + kBalanceOffset, balance); }
