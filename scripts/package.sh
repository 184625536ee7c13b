#!/usr/bin/env bash
# Builds the Debian packages of the four deliverables for this machine (amd64) and for the board
# (mipsel, cross-built against the target root of scripts/mipsel_root.sh) into one folder, and
# checks each with lintian: any error fails the run.
#
#   bash scripts/package.sh [folder]    (default packages)
#
# Each architecture has its own build (build-package, build-package-mipsel), configured with the
# prefix /usr and Debian's build flags for that architecture (dpkg-buildflags, with every
# hardening feature), which builds the shipped targets only; cpack then makes the packages
# (cmake/Packaging.cmake).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh g++-mipsel-linux-gnu qemu-user dpkg-dev file lintian

out=${1:-packages}
root=${VORLEN_MIPSEL_CACHE:-/var/cache/vorlen-mipsel}/root
jobs=$(nproc)
bash scripts/mipsel_root.sh

package() {  # package <build folder> <Debian architecture> <cmake arguments>...
  local dir=$1 arch=$2 name
  shift 2
  local -A flags
  for name in CPPFLAGS CFLAGS CXXFLAGS LDFLAGS; do
    flags[$name]=$(DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$name")
  done
  # cpack installs what is built: the tests are not.
  cmake -S . -B "$dir" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
        "-DCMAKE_INSTALL_LIBDIR=lib/$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)" \
        "-DCMAKE_C_FLAGS=${flags[CPPFLAGS]} ${flags[CFLAGS]}" \
        "-DCMAKE_CXX_FLAGS=${flags[CPPFLAGS]} ${flags[CXXFLAGS]}" \
        "-DCMAKE_SHARED_LINKER_FLAGS=${flags[LDFLAGS]}" "-DCMAKE_MODULE_LINKER_FLAGS=${flags[LDFLAGS]}" \
        "$@" >/dev/null
  cmake --build "$dir" -j"$jobs" --target vnlog memfd_channel ai_detect tovalux
  rm -rf "$dir/packages"
  if ! (cd "$dir" && cpack -G DEB) >"$dir/cpack.log" 2>&1; then
    cat "$dir/cpack.log" >&2
    return 1
  fi
  cp "$dir"/packages/*.deb "$out"/
}

rm -rf "$out"
mkdir -p "$out"
package build-package amd64
package build-package-mipsel mipsel --no-warn-unused-cli \
        -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mipsel-linux-gnu.cmake -DVORLEN_MIPSEL_ROOT="$root"

echo "package.sh: lintian (the warnings that stay are explained in README.md)"
lintian --fail-on error "$out"/*.deb

echo "package.sh: packages in $out:"
for deb in "$out"/*.deb; do
  printf '  %-44s %7s bytes  Depends: %s\n' "$(basename "$deb")" "$(stat -c %s "$deb")" \
    "$(dpkg-deb -f "$deb" Depends)"
done
