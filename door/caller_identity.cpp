/*
 * Picks the name that keys a caller's account and decides whether that caller gets the sysop's
 * menu. One alias test serves both the name and its description. The sysop rule is built from the
 * drop file kind, options and configuration, then checked against a session: the account name must
 * match first, then the name alone, a user number or a level decides.
 */
#include "door/caller_identity.h"

#include "door/check_report.h"

namespace {
std::string kindFileName(const DropFileKind& kind) { return upperCase(kind.fileName); }

// A local logon types the name, so the key and the greeting are the same.
bool keysOnAlias(const DropFileKind& kind, const DoorOptions& options) {
  // On a kind that keys on the login the alias is the default and --real-name turns it off;
  // elsewhere --alias counts only if the kind has an alias line.
  return kind.keysOnLogin ? !options.realNameIsKey : options.aliasIsName && kind.aliasLine;
}
}  // namespace

CountedString accountNameOf(const DropFileKind& kind, const DoorOptions& options, const DoorSession& session) {
  // A kind without an alias line gives the name again as the alias.
  if (keysOnAlias(kind, options) && !session.alias.empty()) return session.alias;
  return session.userName;
}

std::string accountNameSource(const DropFileKind* kind, const DoorOptions& options) {
  if (!kind) return "the name typed at the local logon";
  if (keysOnAlias(*kind, options)) {
    return kindFileName(*kind) + " " + kind->aliasLine + (kind->keysOnLogin ? ", the login" : ", the alias (--alias)");
  }
  if (kind->keysOnLogin) return kindFileName(*kind) + " " + kind->nameLine + ", the real name (--real-name)";
  return kindFileName(*kind) + " " + kind->nameLine + ", the user name";
}

SysopRule sysopRuleFor(const DropFileKind* kind, const DoorOptions& options, const DoorConfig& config) {
  SysopRule rule;
  const std::string login = "the account name " + quoted(config.sysopName) + " (configuration line 4)";
  // Tested before all else, since an empty sysop name would equal an empty account name.
  if (config.sysopName.empty()) {
    rule.off = true;
    rule.description = "off: configuration line 4 names no sysop";
    return rule;
  }
  if (!kind) {
    rule.nameAlone = true;
    rule.description = login + " alone: a local logon is at the sysop's console";
    return rule;
  }
  const std::string file = kindFileName(*kind);
  // An option the kind has no line for leaves its field at -1, so the rule rests on the other one
  // alone.
  if (options.sysopUserNumber >= 0 && kind->userNumberLine) rule.userNumber = options.sysopUserNumber;
  if (options.sysopLevel >= 0 && kind->levelLine) rule.level = options.sysopLevel;
  if (rule.userNumber >= 0 || rule.level >= 0) {
    std::string proof;
    if (rule.userNumber >= 0) {
      proof = "user number " + std::to_string(rule.userNumber) + " (" + file + " " + kind->userNumberLine + ")";
    }
    if (rule.level >= 0) {
      if (!proof.empty()) proof += " or ";
      proof += "level " + std::to_string(rule.level) + " and above (" + file + " " + kind->levelLine + ")";
    }
    rule.description = login + " with " + proof;
    return rule;
  }
  // Proof was asked for but this kind can give none: the menu closes instead of falling back to
  // the name alone.
  if (options.sysopUserNumber >= 0 || options.sysopLevel >= 0) {
    rule.off = true;
    rule.description = "off: " + file + " gives no user number for --sysop-user";
    return rule;
  }
  if (kind->keysOnLogin) {
    rule.off = true;
    rule.description = "off: " + file + " needs --sysop-user or --sysop-level, the BBS's word that the caller is you";
    return rule;
  }
  rule.nameAlone = true;
  rule.description = login + " alone";
  return rule;
}

bool sysopRuleAdmits(const SysopRule& rule, const DoorConfig& config, const DoorSession& session) {
  if (rule.off || callerAccountName(session) != config.sysopName) return false;
  if (rule.nameAlone) return true;
  if (rule.userNumber > 0 && session.userNumber == rule.userNumber) return true;
  // Without the first test an unset level of -1 would admit a caller at level 0, as 0 >= -1.
  return rule.level >= 0 && session.securityLevel >= rule.level;
}
