#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (in build-fuzz, or
# TOLVANE_BUILD_FUZZ) and runs each, one after another, on its seeds for a
# bounded time: 15 s each unless told.
#
#   bash tools/fuzz.sh [SECONDS] [TARGET...]   e.g. tools/fuzz.sh 600 settings_file
#
# Inputs that find new paths are kept in BUILD/corpus/TARGET for later runs;
# an input that breaks a property or trips a sanitizer is written to
# BUILD/findings/ and its log is shown. Once fixed, copy it into
# fuzz/seeds/TARGET so that every later run tries it first.
set -uo pipefail
exec </dev/null
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-15}
shift $(( $# > 0 ? 1 : 0 ))
build=${TOLVANE_BUILD_FUZZ:-build-fuzz}

cmake -S . -B "$build" -DTOLVANE_FUZZ=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null &&
  cmake --build "$build" -j"$(nproc)" >/dev/null || {
  echo "fuzz: the build failed (cmake --build $build shows why)" >&2
  exit 1
}

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    targets+=("$name")
  done
fi

# The reply-line cutter needs lines past its 10,000-byte buffer; a draft
# needs room for its 30 file lines at their longest.
max_len() {
  case $1 in
  reply_lines) echo 32768 ;;
  header_parser | settings_file | draft_text) echo 12000 ;;
  *) echo 4096 ;;
  esac
}

mkdir -p "$build/findings" "$build/logs"
failed=()
for name in "${targets[@]}"; do
  program=$build/fuzz/${name}_fuzz
  seeds=fuzz/seeds/$name
  corpus=$build/corpus/$name
  log=$build/logs/$name.log
  if [ ! -x "$program" ] || [ ! -d "$seeds" ]; then
    echo "$name: no such target (or no fuzz/seeds/$name)"
    failed+=("$name")
    continue
  fi
  mkdir -p "$corpus"
  if "$program" -max_total_time="$seconds" -rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10 \
    -max_len="$(max_len "$name")" -print_final_stats=1 -artifact_prefix="$build/findings/$name-" \
    "$corpus" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$name: passed, ${runs:-?} runs in ${seconds} s"
  else
    echo "$name: FAILED (log $log)"
    grep -E -m 12 'property failed|ERROR:|runtime error|SUMMARY|Test unit written' "$log"
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: ${#failed[@]} of ${#targets[@]} targets failed: ${failed[*]}"
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets passed"
