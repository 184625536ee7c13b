#!/usr/bin/env bash
# The board benchmark: every entry function of the module against its plain Python + numpy
# rendering, warm (best of several calls) and cold (the first call in a fresh interpreter),
# on the shipped samples and on generated inputs of realistic size
# (tovalux/bench/board_bench.py). A benchmark, not a test: nothing runs it in CI.
#
#   bash scripts/bench_board.sh [--native] [--check] [--only=entry,entry,...]
#
# By default under the board's emulated interpreter: the target root and the cross-build
# of test_mipsel.sh (build-mipsel, the module only), run by the root's python3 and numpy
# under qemu-mipsel. --native: the module built in build/, run by /usr/bin/python3.
# --check only compares the two sides' results, without timing. Takes most of the machine's
# time for a quarter of an hour under emulation: on a shared machine, run it under nice.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(($(nproc) < 4 ? $(nproc) : 4))
runner=tovalux/bench/board_bench.py

if [[ ${1-} == --native ]]; then
  shift
  bash scripts/setup.sh
  . scripts/package_config.sh
  package_config amd64
  cmake -S . -B build "${package_args[@]}" >/dev/null
  cmake --build build -j"$jobs" --target tovalux
  exec /usr/bin/python3 "$runner" build/tovalux "$@"
fi

. scripts/mipsel_build.sh
mipsel_target_root
mipsel_cross_build build-mipsel -j"$jobs" --target tovalux
exec build-mipsel/mipsel-python3 "$runner" build-mipsel/tovalux "$@"
