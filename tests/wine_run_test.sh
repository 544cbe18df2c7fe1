#!/usr/bin/env bash
# cmake/wine-run with stand-ins for wine and wineserver on PATH: which prefixes it makes, marks
# and removes. Only a prefix of the build's own (no WINEPREFIX given) is ever marked or removed,
# and its Wine server is stopped before that; a prefix the caller names is kept whatever happens.
#   bash wine_run_test.sh WINE_RUN_TEMPLATE
set -euo pipefail
template=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build=$work/build
mkdir -p "$build" "$work/bin"
sed "s|@CMAKE_BINARY_DIR@|$build|g" "$template" >"$work/wine-run"

# The stand-ins log every call. wineboot fills the prefix (a file for each boot, then system.reg)
# and leaves a server running; it fails while the count in $work/failing-boots is above 0.
cat >"$work/bin/wine" <<'EOF'
#!/usr/bin/env bash
echo "wine $*" >>"$STANDIN_LOG"
# A program ends by SIGKILL while the count in $STANDIN_KILLED_RUNS is above 0, else with the
# exit code in $STANDIN_EXIT_CODE.
if [ "$1" = program.exe ]; then
  left=$(cat "$STANDIN_KILLED_RUNS")
  if [ "$left" -gt 0 ]; then
    echo $((left - 1)) >"$STANDIN_KILLED_RUNS"
    kill -KILL $$
  fi
  exit "$(cat "$STANDIN_EXIT_CODE")"
fi
if [ "$1" = wineboot ]; then
  mkdir -p "$WINEPREFIX"
  touch "$WINEPREFIX/server-running" "$WINEPREFIX/boot-$(wc -l <"$STANDIN_LOG")"
  left=$(cat "$STANDIN_FAILING_BOOTS")
  if [ "$left" -gt 0 ]; then
    echo $((left - 1)) >"$STANDIN_FAILING_BOOTS"
    exit 1
  fi
  touch "$WINEPREFIX/system.reg"
fi
EOF
cat >"$work/bin/wineserver" <<'EOF'
#!/usr/bin/env bash
state="prefix absent"
[ -e "$WINEPREFIX" ] && state="prefix present"
[ -e "$WINEPREFIX/server-running" ] && state="$state, server running"
echo "wineserver $* ($state)" >>"$STANDIN_LOG"
if [ -e "$WINEPREFIX/server-running" ]; then
  rm -f "$WINEPREFIX/server-running"
elif [ "$1" = -k ]; then
  exit 1
fi
EOF
chmod +x "$work/wine-run" "$work/bin/wine" "$work/bin/wineserver"
export PATH="$work/bin:$PATH" STANDIN_LOG="$work/calls" STANDIN_FAILING_BOOTS="$work/failing-boots" \
  STANDIN_KILLED_RUNS="$work/killed-runs" STANDIN_EXIT_CODE="$work/exit-code"
echo 0 >"$STANDIN_KILLED_RUNS"
echo 0 >"$STANDIN_EXIT_CODE"
unset WINEPREFIX TOVRIN_WINE_PREFIX_NAME

failures=0
fail() {
  echo "FAILED: $case_name: $*" >&2
  echo "  calls: $(tr '\n' '|' <"$STANDIN_LOG")" >&2
  failures=$((failures + 1))
}

# run CASE FAILING_BOOTS [VARIABLE=VALUE...]: wine-run on "program.exe arg" with those variables.
run() {
  case_name=$1
  echo "$2" >"$STANDIN_FAILING_BOOTS"
  shift 2
  : >"$STANDIN_LOG"
  status=0
  env "$@" "$work/wine-run" program.exe arg >"$work/out" 2>"$work/err" || status=$?
}

expect_exit() { [ "$status" = "$1" ] || fail "exit $status, expected $1; stderr: $(cat "$work/err")"; }
expect_call() { grep -qxF "$1" "$STANDIN_LOG" || fail "no call '$1'"; }
expect_calls() { [ "$(cat "$STANDIN_LOG")" = "$1" ] || fail "calls other than expected"; }
expect_present() { [ -e "$1" ] || fail "$1 is gone"; }
expect_absent() { [ ! -e "$1" ] || fail "$1 is there"; }

boot_calls="wine wineboot -i
wine reg add HKCU\\Software\\Wine\\Drivers /v Graphics /d null /f"
own=$build/wine-prefix
recorder=$build/wine-prefix-recorder
users=$work/users-prefix

run "own prefix, a boot failing once" 1
expect_exit 0
# The server is stopped while the prefix is still there, that is before its removal.
expect_call "wineserver -k (prefix present, server running)"
expect_absent "$own/boot-1"
expect_present "$own/system.reg"
expect_absent "$own/.unfinished-prefix"

run "own prefix, ready" 0
expect_exit 0
expect_calls "wine program.exe arg"

run "own prefix of another name, first use" 0 TOVRIN_WINE_PREFIX_NAME=wine-prefix-recorder
expect_exit 0
expect_calls "$boot_calls
wineserver -w (prefix present, server running)
wine program.exe arg"
expect_present "$recorder/system.reg"
expect_absent "$recorder/.unfinished-prefix"

run "own prefix, every boot failing" 2 TOVRIN_WINE_PREFIX_NAME=failing
expect_exit 1
grep -q "Wine could not make its prefix" "$work/err" || fail "no message"
expect_present "$build/failing/.unfinished-prefix"
run "own prefix, begun again after failing" 0 TOVRIN_WINE_PREFIX_NAME=failing
expect_exit 0
expect_call "wineserver -k (prefix present, server running)"
expect_absent "$build/failing/.unfinished-prefix"

run "own prefix named outside the build folder" 0 TOVRIN_WINE_PREFIX_NAME=../elsewhere
expect_exit 1
expect_absent "$work/elsewhere"

run "the caller's new prefix, every boot failing" 2 "WINEPREFIX=$users"
expect_exit 1
expect_present "$users/boot-1"
expect_absent "$users/.unfinished-prefix"
# The caller finishes the prefix by hand; it is used as it is.
touch "$users/system.reg" "$users/the caller's file"
run "the caller's prefix finished by hand" 0 "WINEPREFIX=$users"
expect_exit 0
expect_calls "wine program.exe arg"
expect_present "$users/the caller's file"

# A marker that an earlier wine-run left in the caller's prefix marks nothing.
touch "$users/.unfinished-prefix"
run "the caller's prefix with an old marker" 0 "WINEPREFIX=$users"
expect_exit 0
expect_calls "wine program.exe arg"
expect_present "$users/the caller's file"

# The caller's prefix that is not ready is booted again, never removed nor its server stopped.
rm "$users/system.reg"
run "the caller's unfinished prefix" 0 "WINEPREFIX=$users"
expect_exit 0
expect_present "$users/the caller's file"
grep -q "^wineserver -k" "$STANDIN_LOG" && fail "the caller's server was stopped"

# A run that a signal ends is run once more, and only once; a Windows program's failure is its
# exit code, and is never run again.
for killed in 1 2; do
  echo "$killed" >"$STANDIN_KILLED_RUNS"
  run "the program killed $killed time(s)" 0
  expect_exit $((killed == 1 ? 0 : 137))
  expect_calls "wine program.exe arg
wine program.exe arg"
done
echo 0 >"$STANDIN_KILLED_RUNS"
echo 3 >"$STANDIN_EXIT_CODE"
run "the program failing" 0
expect_exit 3
expect_calls "wine program.exe arg"
echo 0 >"$STANDIN_EXIT_CODE"

[ "$failures" = 0 ] && echo "wine-run: all cases passed"
exit $((failures > 0))
