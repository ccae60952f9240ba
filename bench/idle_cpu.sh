#!/usr/bin/env bash
# CPU time of the door idling in a key wait: starts the real binary in local
# mode on a pseudo-terminal, logs on at the local prompt, then reads the
# door's user and system time from /proc before and after SECONDS_IDLE
# seconds of waiting at the graphics question. The goal is under 1 % of one
# core; a waiting loop that spins costs 100 %.
#
#   bench/idle_cpu.sh [path/to/kelvaro] [seconds]
set -euo pipefail
source "$(dirname "$0")/lib/measure_idle.sh"
idleSetUp "$@"

idleStartDoor
idleWaitFor "enter your name"
idleType 'Bench Caller\r'
idleWaitFor "(A)nsi Graphics?"

idleMeasure "idle key wait"
