#!/usr/bin/env bash
# Wall time of vaultconv converting 100,000 old accounts, pauses included,
# on a pseudo-terminal (script(1)) as the sysop would run it: once into an
# empty folder, once more replacing (and keeping) the file of the first run.
# The goal is under 3 s each.
#
#   bench/vaultconv_speed.sh [path/to/vaultconv]
set -euo pipefail
source "$(dirname "$0")/lib/release_binary.sh"
binary=$(benchBinary vaultconv "${1:-}")
command -v script >/dev/null || { echo "needs script(1) from util-linux" >&2; exit 1; }

accounts=100000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/old"
# 262-byte records: counted name, 16-bit balance, four unused bytes.
perl -e 'for my $k (0 .. $ARGV[0] - 1) {
  my $name = "Caller Number $k";
  print pack("C a255 s< a4", length $name, $name, $k % 1000 - 500, "");
}' "$accounts" >"$work/old/VAULT.DAT"

status=0
for run in "into an empty folder" "replacing the first run's file"; do
  start=$(date +%s%N)
  (cd "$work" && TERM=xterm script -qefc "'$binary' old" /dev/null </dev/null >/dev/null)
  end=$(date +%s%N)
  size=$(stat -c %s "$work/ZORERAZE.DAT")
  [ "$size" -eq $((accounts * 39)) ] || { echo "ZORERAZE.DAT holds $size bytes" >&2; exit 1; }
  awk -v label="$run" -v ns=$((end - start)) -v n="$accounts" 'BEGIN {
    printf "vaultconv, %d accounts %s: %.2f s wall (goal < 3 s)\n", n, label, ns / 1e9;
    exit (ns / 1e9 < 3) ? 0 : 2;
  }' || status=2
done
exit "$status"
