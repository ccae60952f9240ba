# The program a benchmark runs, sourced by the benchmark scripts:
#
#   binary=$(benchBinary TARGET [PATH])   PATH when given, else TARGET built
#                                         in Release; an absolute path
benchBinary() {
  local target=$1 binary=${2:-} top
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  if [ -z "$binary" ]; then
    cmake -S "$top" -B "$top/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$top/build/release" --target "$target" -j"$(nproc)" >/dev/null
    binary="$top/build/release/$target"
  fi
  realpath "$binary"
}
