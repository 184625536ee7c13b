# The cross-build for the board (32-bit little-endian MIPS), shared by test_mipsel.sh,
# bench_board.sh and .ci/run: sourced by them, from the repository's root.
#
#   mipsel_set_up                         what the board's stages need on this machine: Debian's
#                                         cross compiler, qemu-user, CMake and what the tests run
#                                         (not the native builds' libraries: they build against
#                                         the target root)
#   mipsel_target_root                    that set-up and the target root (scripts/mipsel_root.sh:
#                                         kept between runs)
#   mipsel_cross_build <dir> [args...]    configures <dir> with cmake/toolchains/mipsel-linux-gnu.cmake
#                                         against that root, as the board's packages are built
#                                         (scripts/package_config.sh), and builds there (args go to
#                                         cmake --build)
#
# The build folder holds mipsel-python3, the root's python3 under qemu-mipsel.
mipsel_root=${VORLEN_MIPSEL_CACHE:-/var/cache/vorlen-mipsel}/root
. scripts/package_config.sh

mipsel_set_up() {
  bash scripts/setup.sh --suites g++-mipsel-linux-gnu qemu-user cmake make dpkg-dev
}

mipsel_target_root() {
  mipsel_set_up
  bash scripts/mipsel_root.sh
}

mipsel_cross_build() {
  local dir=$1
  shift
  package_config mipsel
  cmake -S . -B "$dir" "${package_args[@]}" >/dev/null
  cmake --build "$dir" "$@"
}
