#!/usr/bin/env bash
# Installs what configuring, building and testing need on a fresh Debian 12 machine (run as root),
# and the further packages named as arguments.
#
#   bash scripts/setup.sh [--build | --suites] [package...]
#
# --build: only what configuring and building need, not what only the tests run (test.sh builds
# on these and looks again before its suites).
# --suites: only what the tests run, not the libraries the native builds need: the board's
# stages (scripts/mipsel_build.sh), which build against the target root, add their tools.
set -euo pipefail
# A caller that has installed everything its stage needs says so (VORLEN_SET_UP=done): .ci/run,
# which runs its set-ups side by side with the stages.
[[ ${VORLEN_SET_UP-} != "done" ]] || exit 0
build=true suites=true
case ${1-} in
  --build) suites=false; shift ;;
  --suites) build=false; shift ;;
esac
packages=("$@")
$build && packages+=(
  cmake g++ make
  # dpkg-buildflags: the plain build is built with Debian's flags, as the packages are.
  dpkg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  python3-dev python3-numpy
  libjson-c-dev zlib1g-dev rapidjson-dev
  # The three OpenCV modules only, found by cmake/FindOpenCV.cmake (libopencv-dev would
  # bring every other module, Qt5 and VTK).
  libopencv-core-dev libopencv-imgcodecs-dev libopencv-imgproc-dev
  libspdlog-dev
)
$suites && packages+=(
  python3-pytest
  # The pytest tables send each case to a worker process, pickled with its closures.
  python3-cloudpickle
  # The C API's documentation: the versions of its names (tovalux/tests/host_api.py).
  python3.11-doc
  # Programs the tests run: gzip reads vnlog's archives back, unshare and mount give the
  # image-folder tests a private mount namespace, localedef (with the character maps of
  # `locales`) makes the locales whose codecs the file tests try.
  gzip util-linux mount locales
)
# CI runs set-ups side by side, and apt serves one at a time: a second apt fails on its lock,
# and a package that another set-up is upgrading reads as not installed. So whatever calls apt
# waits for every other set-up first (the lock is held until this script ends), then looks again.
locked=false
apt_lock() {
  if ! $locked; then
    exec 9>/var/cache/vorlen-setup.lock
    flock 9
    locked=true
  fi
}
missing_packages() {
  missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
}
missing_packages
if ((${#missing[@]})); then
  apt_lock
  missing_packages
fi
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

$suites || exit 0
# Debian's optimised BLAS, downloaded and not installed: the tests run numpy on it in a private
# /usr (tovalux/tests/test_numpy_blas.py), and the machine's libblas.so.3 stays as it is.
blas_cache=${VORLEN_BLAS_CACHE:-/var/cache/vorlen-blas}
blas=libopenblas0-pthread
if ! compgen -G "$blas_cache/${blas}_*_$(dpkg --print-architecture).deb" >/dev/null; then
  apt_lock
  mkdir -p "$blas_cache"
  (cd "$blas_cache" && { apt-get download -qq "$blas" 2>/dev/null || { apt-get update -qq; apt-get download -qq "$blas"; }; })
fi
