#!/usr/bin/env bash
# Runs a libFuzzer program from a fresh working folder: the inputs it adds go to WORK/corpus, any
# finding to WORK/findings. Every input it kept for a finding is printed in Base64, so that the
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
# libFuzzer adds what it finds to the first corpus: the working one, never the project's.
"$fuzzer" -artifact_prefix="$work/findings/" -timeout=10 -print_final_stats=1 "${options[@]}" \
  "$work/corpus" "${corpora[@]}"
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
