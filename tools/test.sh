#!/usr/bin/env bash
# Runs every test tier: native unit tests, the fuzz targets on their seeds,
# in-process tests under Wine and the end-to-end tests. All tiers run; the exit code is non-zero if any
# of them failed.
set -uo pipefail
exec </dev/null
cd "$(dirname "${BASH_SOURCE[0]}")/.."

JOBS=$(nproc)
failed=0
summary=()

# tier NAME COMMAND...: runs one tier and notes its outcome.
tier() {
  local name=$1
  shift
  echo "=== $name"
  if "$@"; then
    summary+=("$name: passed")
  else
    summary+=("$name: FAILED")
    failed=1
    return 1
  fi
}

native_tests() {
  cmake -S . -B build-native &&
    cmake --build build-native -j"$JOBS" &&
    ctest --test-dir build-native --output-on-failure --timeout 900
}

windows_build() {
  cmake -S . -B build-win --toolchain "$PWD/cmake/mingw-w64-x86_64.cmake" &&
    cmake --build build-win -j"$JOBS"
}

in_process_tests() {
  ctest --test-dir build-win --output-on-failure --timeout 900
}

e2e_tests() {
  /usr/bin/python3 -m pytest -q -p no:cacheprovider tests/e2e
}

bash tools/setup.sh || exit 1

tier native native_tests
# About 15 s per target, one after another.
tier fuzz bash tools/fuzz.sh 15

trap 'bash tools/wine-env.sh stop; bash tools/mail-servers.sh stop' EXIT
trap 'exit 130' INT TERM
export TOLVANE_WINE_RUNNING=1
# Tests of a failed build would run stale or missing programs.
if tier "wine environment" bash tools/wine-env.sh start &&
  tier "windows build" windows_build; then
  tier "wine in-process" in_process_tests
  tier "mail servers" bash tools/mail-servers.sh start && export TOLVANE_MAIL_RUNNING=1
  tier "end-to-end" e2e_tests
else
  summary+=("wine in-process: not run" "end-to-end: not run")
fi

echo "=== summary"
printf '%s\n' "${summary[@]}"
exit "$failed"
