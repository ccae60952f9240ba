// The binding file "ZORERAZE.UID" beside the account file: which BBS user
// each account belongs to, so that a second user of the BBS who gives the
// same name does not get the account. Fixed 35-byte records with no header,
// record k at byte 35 * k, integers little-endian:
//   byte 0      the name's length (0-30)
//   bytes 1-30  the account's name, CP437, zeros after it (as in ZORERAZE.DAT)
//   bytes 31-34 the BBS's user number the account is bound to; 0: none
// Records are found by name, never by place, so a change of the account
// file (a delete moves records) leaves them right. The account file's steps
// read and write it under the same lock and journal (account_file.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr size_t kAccountBindingSize = 35;
constexpr char kAccountBindingFileName[] = "ZORERAZE.UID";

struct AccountBinding {
  std::string name;        // at most 30 CP437 characters
  int32_t userNumber = 0;  // 0: the name is bound to nobody
  bool operator==(const AccountBinding&) const = default;
};

using AccountBindingBytes = std::array<uint8_t, kAccountBindingSize>;

AccountBindingBytes encodeAccountBinding(const AccountBinding& binding);
// A stored length above 30 is taken as 30.
AccountBinding decodeAccountBinding(const uint8_t* bytes);
