#!/usr/bin/env bash
# Runs a libFuzzer program from a fresh working folder, with the same addresses on every run: the
# inputs it adds go to WORK/corpus, any finding to WORK/findings. Every input it kept for a finding is printed in Base64, so that the
# log alone is enough to replay it (base64 -d > file, then the program with the file), and fails
# the run, also where the fuzzer went on past it (-fork with -ignore_crashes).
#   run_fuzzer.sh FUZZER WORK [libFuzzer options...] [corpora...]
set -uo pipefail
fuzzer=$1
work=$2
shift 2
options=()
corpora=()
for argument in "$@"; do
  if [[ $argument == -* ]]; then options+=("$argument"); else corpora+=("$argument"); fi
done
rm -rf "$work"
mkdir -p "$work/corpus" "$work/findings"
# The addresses that the program compares go into libFuzzer's choice of mutations, so a fixed
# seed makes the same inputs only where they are the same from run to run: without address space
# randomisation.
same_addresses=(setarch "$(uname -m)" --addr-no-randomize)
if ! "${same_addresses[@]}" true 2>/dev/null; then
  echo "setarch cannot turn address space randomisation off here: runs may differ" >&2
  same_addresses=()
fi
# libFuzzer adds what it finds to the first corpus: the working one, never the project's.
"${same_addresses[@]}" "$fuzzer" -artifact_prefix="$work/findings/" -timeout=10 \
  -print_final_stats=1 "${options[@]}" "$work/corpus" "${corpora[@]}"
status=$?
found=0
for input in "$work"/findings/*; do
  [ -f "$input" ] || continue
  found=1
  echo "Finding's input, $(stat -c %s "$input") bytes, $(basename "$input"), in Base64:"
  base64 -w 0 "$input"
  echo
done
[ "$found" -eq 0 ] || [ "$status" -ne 0 ] || status=1
exit "$status"
