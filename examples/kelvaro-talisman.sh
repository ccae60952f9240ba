#!/bin/sh
# Talisman: a door entry with standard I/O off runs this script; Talisman
# passes the node number and the caller's socket as its first two arguments,
# after writing the drop files in its temp folder, one folder per node
# (<talisman>/temp/<node>/). Put your installation's temp folder below.
# Copy KELVARO.CFG, SECURITY.LVL and ATM.ANS into /bbs/doors/kelvaro first.
cd /bbs/doors/kelvaro && exec /usr/bin/kelvaro KELVARO.CFG SECURITY.LVL --drop "/bbs/talisman/temp/$1/door32.sys" --socket "$2" --handback none
