#!/usr/bin/env bash
# Builds everything and runs the whole suite three ways, side by side: a plain build, every
# target with AddressSanitizer + UBSan, and the threaded libraries' tests with ThreadSanitizer.
# A test that cannot run here shows as skipped in ctest's summary; with CI=true any skip
# fails the run, since the CI machine meets every condition a test skips on (root, a private
# mount namespace, gzip, /usr/bin/python3).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stages.sh
. scripts/package_config.sh
# What the builds need; what the suites alone need is looked for (and installed) before each
# suite (run), so that the builds do not wait for it.
bash scripts/setup.sh --build
stage "set-up"
# VORLEN_JOBS (by default every processor here) is how many jobs the script may run at once.
# The three passes run side by side: the sanitizer pass, the longest, builds and tests with all
# of them, the plain and ThreadSanitizer passes with half each. More jobs than processors cost
# far more than they gain: the suites' processes fault in memory all the time, and page faults
# wait for one another across the machine (the plain and sanitizer suites side by side, 4 jobs
# each: 181 s and 1,154 processor-seconds; 8 each: 196 s and 1,547).
all_jobs=${VORLEN_JOBS:-$(nproc)}
half_jobs=$(((all_jobs + 1) / 2))
# The sanitizer builds carry line tables only, all the sanitizers' backtraces need: full debug
# information doubles the time a file takes to compile; they are built with -O1, as the
# sanitizers advise, at half the compile time of -O2.
# They leave the benchmarks out: nothing is measured there, and the plain build compiles them.
sanitizer_build=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG"
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g1 -DNDEBUG" -DVORLEN_BENCHMARKS=OFF)
# run <build dir> <jobs> <ctest args...> -- <cmake args...>: builds the folder and runs its suite,
# each with <jobs> jobs at once; the output goes to <build dir>/test.log.
run() {
  local dir=$1 jobs=$2; shift 2
  local ctest_args=()
  while [[ $1 != -- ]]; do ctest_args+=("$1"); shift; done
  shift
  mkdir -p "$dir"
  exec >"$dir/test.log" 2>&1
  stage_start=$SECONDS
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  stage "build of $dir"
  bash scripts/setup.sh
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" "${ctest_args[@]}" >"$dir/ctest.log" || status=$?
  cat "$dir/ctest.log"
  if [[ ${CI-} == true ]] && grep -q '(Skipped)$' "$dir/ctest.log"; then
    echo "test.sh: tests were skipped in $dir (listed above); on CI none may be" >&2
    exit 1
  fi
  stage "suite in $dir"
  exit "${status-0}"
}
# The plain build is the one the amd64 packages are made from (scripts/package_config.sh):
# Debian's flags (-O2 -g) for the shipped code.
package_config amd64
# The three builds and suites run side by side, with the jobs shared out as said above: one's
# long tests or serial link steps leave the processors to the others. Each one's output (also in
# its folder's test.log) is printed when it ends.
echo "test.sh: building and testing build, build-asan and build-tsan side by side" >&2
(run build "$half_jobs" -- "${package_args[@]}") & plain=$!
(run build-asan "$all_jobs" -- "${sanitizer_build[@]}" -DSANITIZE=ON) & asan=$!
(run build-tsan "$half_jobs" -L tsan -- "${sanitizer_build[@]}" -DTSAN=ON "-DVORLEN_COMPONENTS=vnlog;memfd_channel") & tsan=$!
failed=()
for pass in "build $plain" "build-asan $asan" "build-tsan $tsan"; do
  read -r dir pid <<<"$pass"
  wait "$pid" || failed+=("$dir")
  cat "$dir/test.log"
done
if ((${#failed[@]})); then
  echo "test.sh: failed in ${failed[*]}" >&2
  exit 1
fi
