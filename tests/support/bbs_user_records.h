// The caller's record in a BBS's own user file, as the BBS writes it, for
// the unit tests and the end-to-end tests of the hand-backs that change one
// field of it. The offsets are the BBSes' published layouts written out
// here, not the door's constants, so that a wrong offset in the door shows;
// every byte off the fields is a pattern of its own record, so that a write
// anywhere else shows too.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace bbsUserRecords {

// A text field as the BBSes write them: the bytes, then zero bytes.
inline void putText(std::string& record, size_t offset, size_t length, const std::string& text) {
  record.replace(offset, length, (text + std::string(length, '\0')).substr(0, length));
}

inline std::string littleEndian(uint32_t value, size_t size) {
  std::string bytes;
  for (size_t i = 0; i < size; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

// WWIV 5's userrec (sdk/vardec.h, packed): 1024 bytes; name[31] (the
// handle) at 0, realname[21] at 31, float extratime at 872. user.lst holds
// user N at N * 1024; record 0 is no user.
inline std::string wwivRecord(int number, const std::string& name, const std::string& realName, float extraTime) {
  std::string record(1024, '\0');
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i * 7 + static_cast<size_t>(number) * 31);
  putText(record, 0, 31, name);
  putText(record, 31, 21, realName);
  record.replace(872, 4, littleEndian(std::bit_cast<uint32_t>(extraTime), 4));
  return record;
}

inline float extraTimeOf(const std::string& userFile, int number) {
  uint32_t bits = 0;
  std::memcpy(&bits, userFile.data() + static_cast<size_t>(number) * 1024 + 872, 4);
  return std::bit_cast<float>(bits);
}

// Maximus's struct _usr (src/max/core/max_u.h): name[36] at 0, alias[21]
// at 72, the 16-bit timeremaining at 110; 460 bytes, 468 from Maximus NG's
// 64-bit build. lastus.bbs is this one record.
inline std::string lastUserRecord(const std::string& name, const std::string& alias, uint16_t timeRemaining,
                                  size_t size = 468) {
  std::string record(size, '\0');
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<char>(i * 13 + 5);
  putText(record, 0, 36, name);
  putText(record, 72, 21, alias);
  record.replace(110, 2, littleEndian(timeRemaining, 2));
  return record;
}

inline uint16_t timeRemainingOf(const std::string& record) {
  return static_cast<uint16_t>(static_cast<uint8_t>(record[110]) | static_cast<uint8_t>(record[111]) << 8);
}

// The file with `length` bytes at `offset` taken from `after`: every byte
// but the field's must be as it was.
inline std::string withField(const std::string& before, const std::string& after, size_t offset, size_t length) {
  std::string expected = before;
  expected.replace(offset, length, after.substr(offset, length));
  return expected;
}

}  // namespace bbsUserRecords
