/*
 * Carries out the rename and unbind commands on accounts, from the host's text to the line the
 * sysop reads. Names arrive as UTF-8 and must pass into CP437 before any account call is made;
 * messages turn them back. A refusal is explained on standard error here and returns 1 with no
 * file error, while a file error is handed up unprinted for the caller to report.
 */
#include "convert/account_names.h"

#include <cstdio>

#include "account/account_file.h"
#include "platform/cp437.h"
#include "platform/utf8_reader.h"

namespace {
void say(std::FILE* stream, const std::string& line) { std::fputs((line + "\n").c_str(), stream); }

// Built by appends: GCC 12's optimiser warns falsely of an overlap in "'" + std::string&&.
std::string shown(const std::string& name) {
  std::string text = "'";
  text += cp437ToUtf8(name);
  text += '\'';
  return text;
}

// The names as CP437, or the exit code of a name that has none.
bool bothNames(const std::string& first, const std::string& second, std::string& firstName, std::string& secondName) {
  // Both are converted before either result is stored, so a failure leaves the caller's strings as
  // they were. If both are bad, the message names the first.
  std::optional<std::string> a = accountNameFromUtf8(first);
  std::optional<std::string> b = accountNameFromUtf8(second);
  if (!a || !b) {
    // The text is echoed as it was typed, since it has no CP437 form for shown() to turn back.
    say(stderr, "vaultconv: '" + (a ? second : first) + "' has characters an account name cannot hold (CP437)");
    return false;
  }
  firstName = *a;
  secondName = *b;
  return true;
}
}  // namespace

std::optional<std::string> accountNameFromUtf8(const std::string& utf8) {
  std::string name;
  Utf8Reader reader;
  for (unsigned char byte : utf8) {
    const Utf8Reader::Step step = reader.read(byte);
    // A character may take several bytes: for "ä", 0xC3 is pending and 0xA4 completes U+00E4,
    // stored as the single byte 0x84.
    if (step == Utf8Reader::Step::pending) continue;
    if (step != Utf8Reader::Step::character) return std::nullopt;
    const int cp437 = unicodeToCp437(reader.codePoint());
    // One character without a CP437 form refuses the whole name; a substitute could make it match
    // a different account.
    if (cp437 < 0) return std::nullopt;
    name += static_cast<char>(cp437);
  }
  // Text that stops inside a character, such as a lone 0xC3, never reports an error step in the
  // loop, so it is caught here.
  if (reader.inCharacter()) return std::nullopt;
  return name;
}

FileResult<int> renameAccountCommand(const std::string& oldText, const std::string& newText, FileSystem& files) {
  std::string oldName;
  std::string newName;
  if (!bothNames(oldText, newText, oldName, newName)) return {1, std::nullopt};
  const FileResult<AccountRename> renamed = renameAccount(oldName, newName, files);
  if (renamed.error) return {1, renamed.error};
  switch (renamed.value) {
    case AccountRename::renamed: {
      // Looked up under the new name, which the account now has. An error here returns 1 although
      // the rename is already done.
      const FileResult<int32_t> bound = accountBoundUser(newName, files);
      if (bound.error) return {1, bound.error};
      say(stdout, "Renamed " + shown(oldName) + " to " + shown(newName) +
                      (bound.value != 0 ? "; it is bound to BBS user " + std::to_string(bound.value) + "." : "."));
      return {0, std::nullopt};
    }
    case AccountRename::notFound:
      say(stderr, "vaultconv: there is no account " + shown(oldName) + " (letter case counts)");
      return {1, std::nullopt};
    case AccountRename::nameTaken:
      say(stderr, "vaultconv: an account " + shown(newName) +
                      " exists already: note its balance, delete it in the sysop's menu, rename, then add the "
                      "balance to the renamed account");
      return {1, std::nullopt};
    case AccountRename::boundElsewhere:
      say(stderr, "vaultconv: " + shown(oldName) + " and " + shown(newName) +
                      " are bound to different BBS users; vaultconv --unbind the wrong one first");
      return {1, std::nullopt};
    case AccountRename::badName:
      // Leaves the switch for the length message below it.
      break;
  }
  say(stderr, "vaultconv: the new name must have 1 to 30 characters");
  return {1, std::nullopt};
}

FileResult<int> unbindAccountCommand(const std::string& text, FileSystem& files) {
  std::optional<std::string> name = accountNameFromUtf8(text);
  if (!name) {
    say(stderr, "vaultconv: '" + text + "' has characters an account name cannot hold (CP437)");
    return {1, std::nullopt};
  }
  // Read before unbinding, because the number is gone afterwards and the closing message needs it.
  // Whether anything was bound is decided by unbindAccount's result, not by this number.
  const FileResult<int32_t> bound = accountBoundUser(*name, files);
  if (bound.error) return {1, bound.error};
  const FileResult<bool> unbound = unbindAccount(*name, files);
  if (unbound.error) return {1, unbound.error};
  if (!unbound.value) {
    say(stderr, "vaultconv: " + shown(*name) + " is bound to no BBS user");
    return {1, std::nullopt};
  }
  say(stdout, "Unbound " + shown(*name) + " from BBS user " + std::to_string(bound.value) +
                  "; the next caller of that name with a user number binds it.");
  return {0, std::nullopt};
}
