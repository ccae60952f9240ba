#!/bin/sh
# Talisman: a door entry with standard I/O off runs this script; Talisman
# passes the node number and the caller's socket as its first two arguments,
# after writing the drop files in its temp folder, one folder per node
# (<talisman>/temp/<node>/). Talisman reads nothing back, so here the door
# can only show the balance: callers bank no minutes.
# kelvaro --init DIR --for talisman --bbs TALISMANDIR writes this script with
# your paths (DIR for /bbs/doors/kelvaro, TALISMANDIR for /bbs/talisman).
cd /bbs/doors/kelvaro && exec /usr/bin/kelvaro KELVARO.CFG SECURITY.LVL --drop "/bbs/talisman/temp/$1/door32.sys" --socket "$2" --handback none
