#!/usr/bin/env bash
# The options the parser reads, the README's option table and the manual page name the same
# options, and every error line of the parser and of the table is in the table and the manual
# page, so that a new option or message cannot be left out of either.
#   tests/documented_options_test.sh SOURCE_DIR
set -euo pipefail
src=$1
readme=$src/README.md
manual=$src/doc/tovrin_video_encoder.1
parser=("$src/app/parse_options.cpp" "$src/app/run.cpp" "$src/app/frame_durations_file.cpp")

# The option names the parser compares its arguments with.
parser_options() {
  grep -ho 'NATIVE_TEXT("--[a-z][a-z-]*")' "${parser[@]}" | sed 's/NATIVE_TEXT("\(.*\)")/\1/' | sort -u
}
# The README's table rows start with the option in backquotes.
readme_rows() { grep '^| `--' "$readme"; }
readme_options() { readme_rows | cut -d'|' -f2 | grep -o -- '--[a-z-]*' | sort -u; }
# The manual page's OPTIONS section: each item's tag (.TP or .TQ, then a font macro) starts with
# the option.
manual_options() {
  sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$manual" | grep -A1 '^\.T[PQ]$' |
    sed -n 's/^\.B[RI]* "*\(\\-\\-[a-z\\-]*\).*/\1/p' | sed 's/\\-/-/g' | sort -u
}
# The manual page's text as one line: no comments or requests' names, roff's escapes undone.
manual_text() {
  grep -v '^\.\\"' "$manual" | sed -e 's/^\.[A-Z]* *//' -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/"//g' |
    tr '\n' ' ' | tr -s ' '
}

# Every error line: the parser's fixed messages, the two of each whole-number option, and those
# the README's table names (its last column, in backquotes, ending in a full stop).
error_lines() {
  grep -ho 'runtime_error("[^"]*")' "${parser[@]}" | sed 's/runtime_error("\(.*\)")/\1/'
  grep -ho 'positive_integer([^;]*, "[a-z-]*")' "${parser[@]}" | sed 's/.*"\([a-z-]*\)")$/\1/' |
    while read -r name; do
      echo "$name must be an integer."
      echo "$name must be positive."
    done
  readme_rows | awk -F'|' '{print $(NF-1)}' | grep -o '`[^`]*\.`' | tr -d '`'
}

failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

compare() {  # compare NAME LIST: options of the parser missing from LIST, and the other way
  local missing extra
  missing=$(comm -23 <(parser_options) <(echo "$2"))
  extra=$(comm -13 <(parser_options) <(echo "$2"))
  [ -z "$missing" ] || fail "$1 lacks the parser's option(s):" $missing
  [ -z "$extra" ] || fail "$1 names option(s) the parser does not read:" $extra
}

[ -n "$(parser_options)" ] || fail "no options found in the parser's source"
compare "the README's option table" "$(readme_options)"
compare "the manual page's OPTIONS" "$(manual_options)"

readme_text=$(tr '\n' ' ' <"$readme" | tr -s ' ')
manual_flat=$(manual_text)
while read -r line; do
  [[ "$readme_text" == *"$line"* ]] || fail "the README lacks the error line: $line"
  [[ "$manual_flat" == *"$line"* ]] || fail "the manual page lacks the error line: $line"
done < <(error_lines | sort -u)

if [ "$failures" -gt 0 ]; then exit 1; fi
echo "$(parser_options | wc -l) options and $(error_lines | sort -u | wc -l) error lines alike" \
  "in the parser, the README and the manual page"
