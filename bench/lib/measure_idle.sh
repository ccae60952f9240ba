# The common part of the idle CPU benchmarks, sourced by them: the real
# binary in local mode on a pseudo-terminal (script(1)), fed keys, and its
# CPU time read from /proc before and after SECONDS_IDLE seconds.
#
#   idleSetUp "$@"               the binary (built in Release when not given),
#                                the seconds, a scratch directory with door.cfg
#   idleStartDoor KEYS SCREEN    starts the door, its input the output of the
#                                function KEYS, its screen logged in SCREEN
#   idleMeasure LABEL            prints the figures; status 2 at 1 % or more

source "$(dirname "${BASH_SOURCE[0]}")/release_binary.sh"

idleSetUp() {
  binary=$(benchBinary kelvaro "${1:-}")
  seconds=${2:-30}
  command -v script >/dev/null || { echo "needs script(1) from util-linux" >&2; exit 1; }

  work=$(mktemp -d)
  door=""
  feeder=""
  trap idleCleanUp EXIT
  printf 'GAP\r\n\r\n\r\nSysop\r\n0\r\n\r\n' >"$work/door.cfg"
}

idleCleanUp() {
  [ -n "${door:-}" ] && kill "$door" 2>/dev/null || true
  [ -n "$feeder" ] && kill "$feeder" 2>/dev/null || true
  rm -rf "$work"
}

idleStartDoor() {
  local keys=$1 screen=$2
  "$keys" | (cd "$work" && TERM=xterm script -qfc "'$binary' '$work/door.cfg' /L" "$screen" >/dev/null) &
  feeder=$!

  for _ in $(seq 50); do
    door=$(pgrep -n -f -x "$binary $work/door.cfg /L" || true)
    [ -n "$door" ] && break
    sleep 0.1
  done
  [ -n "$door" ] || { echo "the door did not start" >&2; exit 1; }
}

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
  sleep "$seconds"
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
