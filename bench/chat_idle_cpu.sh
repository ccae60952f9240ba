#!/usr/bin/env bash
# CPU time of the door idling in the sysop chat (F10), where it waits for
# the sysop's keys and the caller's bytes at once: the real binary in local
# mode on a pseudo-terminal, logged on, F10 pressed at the graphics
# question, then the door's CPU time read from /proc before and after
# SECONDS_IDLE seconds. The goal is under 1 % of one core.
#
#   bench/chat_idle_cpu.sh [path/to/kelvaro] [seconds]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-}
seconds=${2:-30}
if [ -z "$binary" ]; then
  cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$top/build/release" --target kelvaro -j"$(nproc)" >/dev/null
  binary="$top/build/release/kelvaro"
fi
binary=$(realpath "$binary")
command -v script >/dev/null || { echo "needs script(1) from util-linux" >&2; exit 1; }

work=$(mktemp -d)
feeder=""
cleanup() {
  [ -n "${door:-}" ] && kill "$door" 2>/dev/null || true
  [ -n "$feeder" ] && kill "$feeder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
printf 'GAP\r\n\r\n\r\nSysop\r\n0\r\n\r\n' >"$work/door.cfg"

# The name for the local logon, F10 at the graphics question, then nothing.
(sleep 1; printf 'Bench Caller\r'; sleep 2; printf '\033[21~'; sleep $((seconds + 30))) |
  (cd "$work" && TERM=xterm script -qfc "'$binary' '$work/door.cfg' /L" "$work/screen" >/dev/null) &
feeder=$!

door=""
for _ in $(seq 50); do
  door=$(pgrep -n -f -x "$binary $work/door.cfg /L" || true)
  [ -n "$door" ] && break
  sleep 0.1
done
[ -n "$door" ] || { echo "the door did not start" >&2; exit 1; }
sleep 5  # past the logon and into the chat
grep -q 'Chat Mode' "$work/screen" || { echo "the chat did not start" >&2; exit 1; }

hz=$(getconf CLK_TCK)
cpuNs() {
  if [ -r "/proc/$door/schedstat" ]; then
    awk '{ print $1 }' "/proc/$door/schedstat"
  else
    awk -v hz="$hz" '{ sub(/^.*\) /, ""); printf "%.0f\n", ($12 + $13) * 1e9 / hz }' "/proc/$door/stat"
  fi
}
wakeUps() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$door/status"; }
wakesBefore=$(wakeUps)
before=$(cpuNs)
startNs=$(date +%s%N)
sleep "$seconds"
kill -0 "$door" 2>/dev/null || { echo "the door ended during the measurement" >&2; exit 1; }
after=$(cpuNs)
wakesAfter=$(wakeUps)
endNs=$(date +%s%N)

awk -v cpuNs=$((after - before)) -v ns=$((endNs - startNs)) -v wakes=$((wakesAfter - wakesBefore)) 'BEGIN {
  cpu = cpuNs / 1e9; wall = ns / 1e9;
  printf "idle chat: %.4f s CPU in %.1f s = %.3f %% of one core (goal < 1 %%), %.1f wake-ups a second\n",
         cpu, wall, 100 * cpu / wall, wakes / wall;
  exit (100 * cpu / wall < 1) ? 0 : 2;
}'
