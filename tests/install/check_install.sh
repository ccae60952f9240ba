#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks that the programs,
# their manual pages (which render, and name every option --help names), the
# README and the example files are where a Linux system looks for them; then
# builds the Debian package and checks its contents and dependencies.
# Usage: tests/install/check_install.sh BUILD_DIRECTORY
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/kelvaro bin/vaultconv share/man/man1/kelvaro.1 share/man/man1/vaultconv.1 \
            share/doc/kelvaro/README.md share/doc/kelvaro/examples/KELVARO.CFG \
            share/doc/kelvaro/examples/SECURITY.LVL share/doc/kelvaro/examples/ATM.ANS \
            share/doc/kelvaro/examples/synchronet.txt share/doc/kelvaro/examples/mystic.txt \
            share/doc/kelvaro/examples/enigma.hjson share/doc/kelvaro/examples/kelvaro-talisman.sh \
            share/doc/kelvaro/examples/wwiv.txt share/doc/kelvaro/examples/kelvaro-wwiv.sh \
            share/doc/kelvaro/examples/maximus.toml \
            share/doc/kelvaro/examples/classic/KELVARO.CFG share/doc/kelvaro/examples/classic/command.txt; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
for script in kelvaro-talisman.sh kelvaro-wwiv.sh; do
  [ -x "$prefix/share/doc/kelvaro/examples/$script" ] || fail "$script lost its x bit"
done
"$prefix/bin/kelvaro" --version | grep -q "^kelvaro " || fail "the installed kelvaro does not run"

# The pages render without complaint, and every option of --help is in kelvaro(1).
for page in kelvaro vaultconv; do
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>"$scratch/warnings") ||
    fail "$page.1 does not render"
  [ ! -s "$scratch/warnings" ] || fail "$page.1: $(cat "$scratch/warnings")"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS FILES "EXIT STATUS" EXAMPLES "SEE ALSO"; do
    grep -q "^$section" <<<"$text" || fail "$page.1 has no $section"
  done
  [ "$page" = kelvaro ] && manual=$text
done
options=$("$prefix/bin/kelvaro" --help | grep -oE '^  --[a-z]+' | tr -d ' ')
[ -n "$options" ] || fail "--help names no option"
for option in $options; do
  grep -q -- "^       $option\b" <<<"$manual" || fail "kelvaro(1) does not describe $option"
done
# The exit codes of the README are the page's.
for code in 0 1 "2, 3, 5, 100, 101, 103" "130, 143"; do
  grep -qE "^       $code( |\$)" <<<"$manual" || fail "kelvaro(1) has no exit code $code"
done

# The Debian package: the same files under /usr, its dependencies named.
if command -v dpkg-deb >/dev/null && command -v dpkg-shlibdeps >/dev/null; then
  (cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) || fail "cpack -G DEB failed: $(cat "$scratch/cpack.log")"
  deb=$(ls "$scratch"/package/kelvaro_*.deb) || fail "no .deb was made"
  contents=$(dpkg-deb -c "$deb")
  for file in ./usr/bin/kelvaro ./usr/bin/vaultconv ./usr/share/man/man1/kelvaro.1 \
              ./usr/share/doc/kelvaro/README.md ./usr/share/doc/kelvaro/examples/KELVARO.CFG; do
    grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
  done
  depends=$(dpkg-deb -f "$deb" Depends)
  for library in libtelnet libstdc++6 libc6; do
    grep -q "$library" <<<"$depends" || fail "the package does not depend on $library (Depends: $depends)"
  done
else
  echo "check_install: dpkg-deb or dpkg-shlibdeps (dpkg-dev) missing; the package was not built" >&2
fi
echo "check_install: ok"
