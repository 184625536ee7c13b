# The cross-build for the board (32-bit little-endian MIPS), shared by test_mipsel.sh and
# bench_board.sh: sourced by them, from the repository's root.
#
#   mipsel_target_root                    Debian's cross compiler and qemu-user, and the target
#                                         root (scripts/mipsel_root.sh: kept between runs)
#   mipsel_cross_build <dir> [args...]    configures <dir> with cmake/toolchains/mipsel-linux-gnu.cmake
#                                         against that root and builds there (args go to cmake --build)
#
# The build folder holds mipsel-python3, the root's python3 under qemu-mipsel.
mipsel_root=${VORLEN_MIPSEL_CACHE:-/var/cache/vorlen-mipsel}/root

mipsel_target_root() {
  bash scripts/setup.sh g++-mipsel-linux-gnu qemu-user
  bash scripts/mipsel_root.sh
}

mipsel_cross_build() {
  local dir=$1
  shift
  # Line tables only, as the native test builds (scripts/test.sh): half the compile time.
  cmake -S . -B "$dir" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mipsel-linux-gnu.cmake \
        -DVORLEN_MIPSEL_ROOT="$mipsel_root" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" >/dev/null
  cmake --build "$dir" "$@"
}
