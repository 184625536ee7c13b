# Sourced by the scripts that configure a build of the shipped code. `package_config <Debian
# architecture>` sets the array package_args: CMake's arguments for a build made as the packages
# are made, so that the plain test build (build) and the board's test build (build-mipsel) are
# the very builds scripts/package.sh packages:
#
# - the prefix /usr and the architecture's multiarch library folder;
# - Debian's build flags for that architecture (dpkg-buildflags, every hardening feature; they
#   map this folder's path to "."), and the build type None, as debhelper configures CMake,
#   so that no flags of a build type (nor a build folder's earlier settings of them) come on top;
# - run paths that name no folder of this machine: a program in the build folder finds the
#   libraries beside it through $ORIGIN, and the install leaves none in a shipped file;
# - for mipsel, the cross toolchain and the target root (scripts/mipsel_root.sh).
package_config() {
  local arch=$1 name
  local -A flags
  for name in CPPFLAGS CFLAGS CXXFLAGS LDFLAGS; do
    flags[$name]=$(DEB_HOST_ARCH=$arch DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$name")
  done
  package_args=(-DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
                -DCMAKE_SKIP_INSTALL_RPATH=ON -DCMAKE_BUILD_RPATH_USE_ORIGIN=ON
                "-DCMAKE_INSTALL_LIBDIR=lib/$(dpkg-architecture -a"$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)"
                "-DCMAKE_C_FLAGS=${flags[CPPFLAGS]} ${flags[CFLAGS]}"
                "-DCMAKE_CXX_FLAGS=${flags[CPPFLAGS]} ${flags[CXXFLAGS]}"
                "-DCMAKE_SHARED_LINKER_FLAGS=${flags[LDFLAGS]}" "-DCMAKE_MODULE_LINKER_FLAGS=${flags[LDFLAGS]}")
  if [[ $arch == mipsel ]]; then
    package_args+=(--no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mipsel-linux-gnu.cmake
                   "-DVORLEN_MIPSEL_ROOT=${VORLEN_MIPSEL_CACHE:-/var/cache/vorlen-mipsel}/root")
  fi
}
