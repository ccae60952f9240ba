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

idleStartDoor
idleWaitFor "enter your name"
idleType 'Bench Caller\r'
idleWaitFor "(A)nsi Graphics?"
idleType '\033[21~'
idleWaitFor "Chat Mode"

idleMeasure "idle chat"
