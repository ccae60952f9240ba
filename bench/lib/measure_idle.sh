# The common part of the idle CPU benchmarks, sourced by them: the real
# binary in local mode on a pseudo-terminal (script(1)), fed keys, and its
# CPU time read from /proc before and after SECONDS_IDLE seconds.
#
#   idleSetUp "$@"               the binary (built in Release when not given),
#                                the seconds, a scratch directory with door.cfg
#                                and the DOORS.TMP a classic BBS leaves there
#   idleStartDoor                starts the door; its screen is logged
#   idleWaitFor TEXT             waits until the screen shows TEXT
#   idleType BYTES               types BYTES (printf escapes) at the door
#   idleMeasure LABEL            prints the figures; status 2 at 1 % or more
#
# Nothing outlives the script: the door and script(1) are ended on exit.

source "$(dirname "${BASH_SOURCE[0]}")/release_binary.sh"

idleSetUp() {
  binary=$(benchBinary kelvaro "${1:-}")
  seconds=${2:-30}
  command -v script >/dev/null || { echo "needs script(1) from util-linux" >&2; exit 1; }

  work=$(mktemp -d)
  door=""
  terminal=""
  pause=""
  trap idleCleanUp EXIT
  trap 'exit 143' TERM INT HUP
  printf 'GAP\r\n\r\n\r\nSysop\r\n0\r\n\r\n' >"$work/door.cfg"
  # The hand-back of the default kind; the door refuses to start without it.
  head -c 256 /dev/zero >"$work/DOORS.TMP"
  # The keys go through a FIFO that this shell holds open both ways, so
  # script(1)'s input never ends, no process has to stay behind to feed it,
  # and a key typed after the door has gone does not block.
  mkfifo "$work/keys"
  exec {keys}<>"$work/keys"
}

# Ends what the benchmark started, whichever way it ends; set -e must not
# stop it at something that has already gone.
idleCleanUp() {
  set +e
  [ -n "$pause" ] && kill "$pause" 2>/dev/null
  if [ -n "$door" ] && kill "$door" 2>/dev/null; then
    for _ in $(seq 100); do
      kill -0 "$door" 2>/dev/null || break
      sleep 0.05
    done
  fi
  if [ -n "$terminal" ]; then
    kill "$terminal" 2>/dev/null
    wait "$terminal" 2>/dev/null
  fi
  rm -rf "$work"
}

idleStartDoor() {
  (cd "$work" && TERM=xterm exec script -qfc "'$binary' '$work/door.cfg' /L" "$work/screen" <&"$keys" >/dev/null) &
  terminal=$!

  for _ in $(seq 100); do
    door=$(pgrep -n -f -x "$binary $work/door.cfg /L" || true)
    [ -n "$door" ] && break
    sleep 0.1
  done
  [ -n "$door" ] || { echo "the door did not start" >&2; exit 1; }
}

# The screen is painted only when the door waits, so the text on it means
# the door has reached the wait that shows it.
idleWaitFor() {
  local text=$1
  for _ in $(seq 300); do
    grep -qF "$text" "$work/screen" 2>/dev/null && return 0
    kill -0 "$door" 2>/dev/null || break
    sleep 0.1
  done
  echo "the door never showed \"$text\"" >&2
  exit 1
}

idleType() { printf '%b' "$1" >&"$keys"; }

# CPU time in nanoseconds: the scheduler's own count when the kernel keeps
# it, else utime + stime (fields 14 and 15 of /proc/<pid>/stat) in clock ticks.
idleCpuNs() {
  if [ -r "/proc/$door/schedstat" ]; then
    awk '{ print $1 }' "/proc/$door/schedstat"
  else
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); printf "%.0f\n", ($12 + $13) * 1e9 / hz }' "/proc/$door/stat"
  fi
}

# Voluntary context switches: how often the door woke from its waits.
idleWakeUps() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$door/status"; }

idleMeasure() {
  local label=$1 wakesBefore before startNs after wakesAfter endNs
  wakesBefore=$(idleWakeUps)
  before=$(idleCpuNs)
  startNs=$(date +%s%N)
  # In the background, so that a signal to the benchmark ends it at once.
  sleep "$seconds" &
  pause=$!
  wait "$pause"
  pause=""
  kill -0 "$door" 2>/dev/null || { echo "the door ended during the measurement" >&2; exit 1; }
  after=$(idleCpuNs)
  wakesAfter=$(idleWakeUps)
  endNs=$(date +%s%N)

  awk -v label="$label" -v cpuNs=$((after - before)) -v ns=$((endNs - startNs)) \
      -v wakes=$((wakesAfter - wakesBefore)) 'BEGIN {
    cpu = cpuNs / 1e9; wall = ns / 1e9;
    printf "%s: %.4f s CPU in %.1f s = %.3f %% of one core (goal < 1 %%), %.1f wake-ups a second\n",
           label, cpu, wall, 100 * cpu / wall, wakes / wall;
    exit (100 * cpu / wall < 1) ? 0 : 2;
  }'
}
