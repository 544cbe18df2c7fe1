# Shared by the benchmark scripts; source it from the repository's top directory.

# bench_setup BUILD_DIR TARGET...: builds the targets in release mode and makes a scratch
# directory, $work, that is removed when the script ends.
bench_setup() {
  local build=$1
  shift
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" --target "$@" >/dev/null
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# peak_kb COMMAND...: runs the command once, silently, and prints its peak resident memory in KiB.
peak_kb() { /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null 2>&1 && cat "$work/peak"; }
