#!/usr/bin/env bash
# CPU time of the door idling in the sysop chat (F10), where it waits for
# the sysop's keys and the caller's bytes at once: the real binary in local
# mode on a pseudo-terminal, logged on, F10 pressed at the graphics
# question, then the door's CPU time read from /proc before and after
# SECONDS_IDLE seconds. The goal is under 1 % of one core.
#
#   bench/chat_idle_cpu.sh [path/to/kelvaro] [seconds]
set -euo pipefail
source "$(dirname "$0")/lib/measure_idle.sh"
idleSetUp "$@"

# The name for the local logon, F10 at the graphics question, then nothing.
keys() { sleep 1; printf 'Bench Caller\r'; sleep 2; printf '\033[21~'; sleep $((seconds + 30)); }
idleStartDoor keys "$work/screen"
sleep 5  # past the logon and into the chat
grep -q 'Chat Mode' "$work/screen" || { echo "the chat did not start" >&2; exit 1; }

idleMeasure "idle chat"
