#!/usr/bin/env bash
# Builds everything and runs the whole suite three ways: a plain build, every target
# with AddressSanitizer + UBSan, and the threaded libraries' tests with ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
run() {  # run <build dir> <ctest args...> -- <cmake args...>
  local dir=$1; shift
  local ctest_args=()
  while [[ $1 != -- ]]; do ctest_args+=("$1"); shift; done
  shift
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "${ctest_args[@]}"
}
run build --
run build-asan -- -DSANITIZE=ON
run build-tsan -L tsan -- -DTSAN=ON "-DVORLEN_COMPONENTS=vnlog;memfd_channel"
