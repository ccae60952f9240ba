#!/usr/bin/env bash
# CPU time of the door idling in a key wait: starts the real binary in local
# mode on a pseudo-terminal, logs on at the local prompt, then reads the
# door's user and system time from /proc before and after SECONDS_IDLE
# seconds of waiting. The goal is under 1 % of one core; a waiting loop that
# spins costs 100 %.
#
#   bench/idle_cpu.sh [path/to/kelvaro] [seconds]
set -euo pipefail
source "$(dirname "$0")/lib/measure_idle.sh"
idleSetUp "$@"

# The name for the local logon, then nothing: the door waits for a key.
keys() { sleep 1; printf 'Bench Caller\r'; sleep $((seconds + 30)); }
idleStartDoor keys /dev/null
sleep 3  # past the logon prompt and into the key wait

idleMeasure "idle key wait"
