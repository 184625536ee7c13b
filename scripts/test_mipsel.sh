#!/usr/bin/env bash
# The suite on the board's architecture (32-bit little-endian MIPS): makes the target root
# from Debian's mipsel packages (scripts/mipsel_root.sh, kept between runs), cross-builds
# every deliverable and its tests against it, and runs the whole suite under qemu-mipsel,
# the host-level tests with the target's own python3 and numpy. A test that cannot run
# under emulation shows as skipped, its reason listed at the end.
#
#   bash scripts/test_mipsel.sh [build folder]    (default build-mipsel)
#
# VORLEN_JOBS: how many jobs it runs at once (default: one a processor); VORLEN_BUILD_JOBS, if
# set, is the cross-build's own number.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/mipsel_build.sh
. scripts/stages.sh

dir=${1:-build-mipsel}
jobs=${VORLEN_JOBS:-$(nproc)}

mipsel_target_root
stage "target root"

mipsel_cross_build "$dir" -j"${VORLEN_BUILD_JOBS:-$jobs}"
stage "cross-build"

status=0
# A case costs about a hundred times its native time here: the pytest tables run one
# case in four (tovalux/tests/conftest.py); the native builds run every case.
TOVALUX_CASE_STRIDE=${TOVALUX_CASE_STRIDE:-4} \
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" | tee "$dir/ctest.log" || status=$?
stage "suite under emulation"

# Why each skipped test was skipped, from the tests' own output.
skipped=$(grep -c '(Skipped)$' "$dir/ctest.log" || true)
if ((skipped)); then
  echo "test_mipsel.sh: $skipped tests skipped under emulation:"
  awk '/^[0-9]+\/[0-9]+ Testing: / { name = substr($0, index($0, ": ") + 2); sub(/ +# GetParam.*/, "", name) }
       /: Skipped$/ { getline reason; print "  " name ": " reason }    # GoogleTest: the reason follows
       /^SKIPPED / { print "  " name ": " $0 }                        # pytest -rs' \
      "$dir/Testing/Temporary/LastTest.log" | sort
fi
exit "$status"
