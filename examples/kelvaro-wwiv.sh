#!/bin/sh
# WWIV: the chain's command line runs this script as
#   /bbs/doors/kelvaro/kelvaro-wwiv.sh %E %H %T
# with DOOR32.SYS's path, the caller's socket and the minutes left.
# kelvaro --init DIR --for wwiv --bbs WWIVDIR writes this script with your
# paths (DIR for /bbs/doors/kelvaro, WWIVDIR/data/user.lst in --handback).
cd /bbs/doors/kelvaro && exec /usr/bin/kelvaro KELVARO.CFG SECURITY.LVL --drop "$1" --socket "$2" --minutes "$3" --handback wwiv:/bbs/wwiv/data/user.lst
