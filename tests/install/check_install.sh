#!/usr/bin/env bash
# Installs a build into a temporary prefix and checks that the programs,
# their manual pages (which render, and name every option --help names), the
# README, the run-time files and the example files are where a Linux system
# looks for them; then builds the Debian package as the README does (the
# programs alone, -DBUILD_TESTING=OFF), has lintian check it when lintian is
# there, installs it into a temporary root without /usr/share/doc (as slim
# images do) and makes a door folder for each BBS package with it.
# Usage: tests/install/check_install.sh BUILD_DIRECTORY
set -euo pipefail
build=$(cd "$1" && pwd)
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/kelvaro bin/vaultconv share/man/man1/kelvaro.1.gz share/man/man1/vaultconv.1.gz \
            share/kelvaro/ATM.ANS share/kelvaro/KELVARO.CFG share/kelvaro/SECURITY.LVL \
            share/doc/kelvaro/README.md.gz share/doc/kelvaro/copyright share/doc/kelvaro/changelog.Debian.gz \
            share/doc/kelvaro/examples/KELVARO.CFG share/doc/kelvaro/examples/SECURITY.LVL \
            share/doc/kelvaro/examples/synchronet.txt share/doc/kelvaro/examples/mystic.txt \
            share/doc/kelvaro/examples/enigma.hjson share/doc/kelvaro/examples/kelvaro-talisman.sh \
            share/doc/kelvaro/examples/wwiv.txt share/doc/kelvaro/examples/kelvaro-wwiv.sh \
            share/doc/kelvaro/examples/maximus.toml \
            share/doc/kelvaro/examples/classic/node1/KELVARO.CFG \
            share/doc/kelvaro/examples/classic/node2/KELVARO.CFG share/doc/kelvaro/examples/classic/command.txt; do
  [ -e "$prefix/$file" ] || fail "$file is not installed"
done
"$prefix/bin/kelvaro" --version | grep -q "^kelvaro " || fail "the installed kelvaro does not run"

# The pages render without complaint, and every option of --help is in kelvaro(1).
for page in kelvaro vaultconv; do
  text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1.gz" 2>"$scratch/warnings") ||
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

# The Debian package, built as the README builds it: the programs and their
# pages alone, in a folder of its own that later runs build on.
if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
  echo "check_install: dpkg-deb or dpkg-shlibdeps (dpkg-dev) missing; the package was not built" >&2
  echo "check_install: ok"
  exit 0
fi
package_build="$build/package-build"
cmake -S "$top" -B "$package_build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >"$scratch/configure.log" 2>&1 ||
  fail "configuring the package build failed: $(cat "$scratch/configure.log")"
cmake --build "$package_build" -j6 >"$scratch/build.log" 2>&1 || fail "the package build failed: $(tail -20 "$scratch/build.log")"
(cd "$package_build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
  fail "cpack -G DEB failed: $(cat "$scratch/cpack.log")"
deb=$(ls "$scratch"/package/kelvaro_*.deb) || fail "no .deb was made"
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/kelvaro ./usr/bin/vaultconv ./usr/share/man/man1/kelvaro.1.gz ./usr/share/kelvaro/ATM.ANS \
            ./usr/share/doc/kelvaro/README.md.gz ./usr/share/doc/kelvaro/copyright \
            ./usr/share/doc/kelvaro/changelog.Debian.gz ./usr/share/doc/kelvaro/examples/KELVARO.CFG; do
  grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libtelnet libstdc++6 libc6; do
  grep -q "$library" <<<"$depends" || fail "the package does not depend on $library (Depends: $depends)"
done
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[ "$maintainer" = "Kelvaro developers <kelvaro@users.noreply.github.com>" ] || fail "Maintainer: $maintainer"

if command -v lintian >/dev/null; then
  # Errors and warnings fail; the informational and pedantic notes do not.
  lintian --pedantic "$deb" >"$scratch/lintian.log" 2>&1 || true
  if grep -E '^(E|W): ' "$scratch/lintian.log" >/dev/null; then
    fail "lintian: $(grep -E '^(E|W): ' "$scratch/lintian.log")"
  fi
else
  echo "check_install: lintian missing; the package was not checked against Debian policy" >&2
fi

# Installed without /usr/share/doc, the door still makes a complete door
# folder: it needs nothing from there.
root="$scratch/root"
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --path-exclude='/usr/share/doc/*' --force-depends --force-not-root -i "$deb" \
  >"$scratch/dpkg.log" 2>&1 || fail "dpkg -i into $root failed: $(cat "$scratch/dpkg.log")"
[ ! -e "$root/usr/share/doc/kelvaro/README.md.gz" ] || fail "--path-exclude left /usr/share/doc in"
mkdir -p "$scratch/bbs/data" "$scratch/bbs/node1" "$scratch/bbs/node2"
touch "$scratch/bbs/data/user.lst"
declare -A entry=([synchronet]=install-xtrn.ini [wwiv]=kelvaro-wwiv.sh [maximus]=maximus.toml [enigma]=enigma.hjson
                  [mystic]=mystic.txt [talisman]=kelvaro-talisman.sh [classic]=node2/KELVARO.CFG)
for package in synchronet wwiv maximus enigma mystic talisman classic; do
  folder="$scratch/doors/$package"
  nodes=()
  [ "$package" = classic ] && nodes=(--nodes 2)
  "$root/usr/bin/kelvaro" --init "$folder" --for "$package" --sysop SYSOP --bbs "$scratch/bbs" "${nodes[@]}" \
    >"$scratch/init.log" 2>&1 || fail "kelvaro --init --for $package from the package failed: $(cat "$scratch/init.log")"
  for file in SECURITY.LVL ATM.ANS "${entry[$package]}"; do
    [ -s "$folder/$file" ] || fail "--init --for $package did not write $file"
  done
  cmp -s "$folder/ATM.ANS" "$top/demo/files/ATM.ANS" || fail "--init --for $package wrote another ATM.ANS"
done
echo "check_install: ok"
