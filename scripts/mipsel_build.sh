# The cross-build for the board (32-bit little-endian MIPS), shared by test_mipsel.sh and
# bench_board.sh: sourced by them, from the repository's root.
#
#   mipsel_target_root                    Debian's cross compiler and qemu-user, and the target
#                                         root (scripts/mipsel_root.sh: kept between runs)
#   mipsel_cross_build <dir> [args...]    configures <dir> with cmake/toolchains/mipsel-linux-gnu.cmake
#                                         against that root, as the board's packages are built
#                                         (scripts/package_config.sh), and builds there (args go to
#                                         cmake --build)
#
# The build folder holds mipsel-python3, the root's python3 under qemu-mipsel.
mipsel_root=${VORLEN_MIPSEL_CACHE:-/var/cache/vorlen-mipsel}/root
. scripts/package_config.sh

mipsel_target_root() {
  bash scripts/setup.sh g++-mipsel-linux-gnu qemu-user dpkg-dev
  bash scripts/mipsel_root.sh
}

mipsel_cross_build() {
  local dir=$1
  shift
  package_config mipsel
  cmake -S . -B "$dir" "${package_args[@]}" >/dev/null
  cmake --build "$dir" "$@"
}
