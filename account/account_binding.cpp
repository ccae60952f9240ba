/*
 * Packs a binding into its fixed-size record and unpacks it again; both directions share the
 * offsets below, so they must change together.
 */
#include "account/account_binding.h"

#include <algorithm>
#include <cstring>

#include "account/account.h"

namespace {
constexpr size_t kNameOffset = 1;
constexpr size_t kUserNumberOffset = 31;
}  // namespace

AccountBindingBytes encodeAccountBinding(const AccountBinding& binding) {
  // Zeroed first, which pads a short name.
  AccountBindingBytes bytes{};
  const size_t length = std::min(binding.name.size(), kMaxAccountNameLength);
  bytes[0] = static_cast<uint8_t>(length);
  std::memcpy(bytes.data() + kNameOffset, binding.name.data(), length);
  const auto bits = static_cast<uint32_t>(binding.userNumber);
  // Lowest byte first on any host: 258 is stored as 2, 1, 0, 0.
  for (size_t i = 0; i < 4; ++i) bytes[kUserNumberOffset + i] = static_cast<uint8_t>(bits >> (8 * i));
  return bytes;
}

AccountBinding decodeAccountBinding(const uint8_t* bytes) {
  AccountBinding binding;
  // Unclamped, a length byte of 200 would read past the name into the user number.
  const size_t length = std::min<size_t>(bytes[0], kMaxAccountNameLength);
  binding.name.assign(reinterpret_cast<const char*>(bytes + kNameOffset), length);
  uint32_t bits = 0;
  for (size_t i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(bytes[kUserNumberOffset + i]) << (8 * i);
  binding.userNumber = static_cast<int32_t>(bits);
  return binding;
}
