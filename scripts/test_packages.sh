#!/usr/bin/env bash
# The packages as their users get them. Makes them (scripts/package.sh, into packages/), then:
#
# - on this machine: installs the amd64 packages with `apt-get install ./...deb`; checks that each
#   installed library exports exactly its installed header's functions; builds the consumer program
#   (packaging/consumer) outside the tree twice, with pkg-config and with CMake's find_package, and
#   runs both; has /usr/bin/python3, started outside the tree, import tovalux and run one analysis
#   on a sample scan;
# - for the board: unpacks the mipsel packages into a copy of the target root (the root itself stays
#   as scripts/mipsel_root.sh made it), runs the same analysis with the root's python3 under
#   qemu-mipsel, checks the exports there too, cross-builds the consumer against the installed -dev
#   files (pkg-config and find_package) and runs both under qemu-mipsel.
#
# The consumer logs until its log rotates, shares a memory block between a server and a client
# process, and runs one detection against the stand-ins of the package build (build-package*/
# platform: the printer's own capture and detector libraries are not packaged). The installed
# ai_detect always uses /usr/data/ai_image, so the consumer runs in a private mount namespace in
# which /usr/data is a fresh tmpfs. Installing the packages changes this machine; a second run
# installs them again.
#
#   bash scripts/test_packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
start=$SECONDS
bash scripts/package.sh packages
bash scripts/setup.sh pkgconf
root=${VORLEN_MIPSEL_CACHE:-/var/cache/vorlen-mipsel}/root
say() { echo "test_packages.sh: $*"; }
checks=0
passed() { checks=$((checks + 1)); say "passed: $*"; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r packaging/consumer "$tmp/src"
samples=("$repo/samples/flow/flow4_table.json" "$repo/samples/flow/flow4_scan.json")
# One analysis on the shipped four-node flow scans, which were made with the key "0.056".
analysis='import sys, tovalux
print("tovalux from", tovalux.__file__)
key = tovalux.flow_detection_new_version_4node(sys.argv[1], sys.argv[2])
print("flow_detection_new_version_4node:", key)
sys.exit(not tovalux.__file__.startswith("/usr/lib/python3/dist-packages/") or key != "0.056")'
# Runs a command with a private /usr whose /usr/data is a fresh tmpfs holding the image folder.
private_usr='set -e
mount -t overlay overlay -o lowerdir=/usr,upperdir="$1/upper",workdir="$1/work" /usr
mkdir -p /usr/data
mount -t tmpfs tmpfs /usr/data
mkdir -p /usr/data/ai_image
shift
exec "$@"'
run_consumer() {  # run_consumer <name> <command>...: the consumer with its three arguments
  local name=$1 work
  shift
  work=$(mktemp -d "$tmp/run.XXXX")  # no comma: the overlay's options are separated by commas
  mkdir -p "$work"/{upper,work,log}
  VORLEN_STANDIN_DETECTIONS="3 0.9 10 20 30 40" unshare --mount --propagation private \
    sh -c "$private_usr" setup "$work" "$@" "$work/log/" "$work/socket" /usr/data/ai_image/main_processed.jpg
  # The first line logged is in the first archive.
  gzip -dc "$work/log/consumer.log.1.gz" >"$work/archive"
  grep -q "consumer: the first line" "$work/archive"
  passed "consumer ($name)"
}

# --- This machine.
say "installing the amd64 packages"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall ./packages/*_amd64.deb >/dev/null
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for lib in vnlog memfd_channel ai_detect; do
  also=()
  [[ $lib == ai_detect ]] && also=(--also main)
  /usr/bin/python3 scripts/check_exports.py "${also[@]}" "/usr/include/$lib.h" "/usr/lib/$multiarch/lib$lib.so.1"
done
passed "installed exports (amd64)"

(cd "$tmp" && env -u PYTHONPATH /usr/bin/python3 -c "$analysis" "${samples[@]}")
passed "import tovalux (amd64)"

platform=$repo/build-package/platform
# ai_detect needs the capture and detector libraries at link time: the stand-ins.
cc -o "$tmp/consumer-pkgconfig" "$tmp/src/consumer.c" $(pkg-config --cflags --libs vnlog memfd_channel ai_detect) \
   -Wl,-rpath-link,"$platform"
cmake -S "$tmp/src" -B "$tmp/cmake" "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-rpath-link,$platform" >/dev/null
cmake --build "$tmp/cmake" >/dev/null
run_consumer "amd64, pkg-config" env LD_LIBRARY_PATH="$platform" "$tmp/consumer-pkgconfig"
run_consumer "amd64, find_package" env LD_LIBRARY_PATH="$platform" "$tmp/cmake/consumer"

# --- The board.
board=$repo/build-package-mipsel/board-root
say "unpacking the mipsel packages into a copy of $root"
rm -rf "$board"
cp -al "$root" "$board" 2>/dev/null || { rm -rf "$board"; cp -a "$root" "$board"; }
for deb in packages/*_mipsel.deb; do
  dpkg-deb -x "$deb" "$board"
done
qemu=("$repo/cmake/toolchains/qemu-mipsel" -L "$board")
for lib in vnlog memfd_channel ai_detect; do
  also=()
  [[ $lib == ai_detect ]] && also=(--also main)
  /usr/bin/python3 scripts/check_exports.py "${also[@]}" --nm mipsel-linux-gnu-nm \
    --cc "mipsel-linux-gnu-gcc --sysroot=$board" --cxx "mipsel-linux-gnu-g++ --sysroot=$board" \
    "$board/usr/include/$lib.h" "$board/usr/lib/mipsel-linux-gnu/lib$lib.so.1"
done
passed "installed exports (mipsel)"

(cd "$tmp" && PYTHONHOME=/usr PYTHONNOUSERSITE=1 "${qemu[@]}" "$board/usr/bin/python3" -c "$analysis" "${samples[@]}")
passed "import tovalux (mipsel, under qemu-mipsel)"

platform=$repo/build-package-mipsel/platform
pkg_config=(env PKG_CONFIG_SYSROOT_DIR="$board"
            PKG_CONFIG_LIBDIR="$board/usr/lib/mipsel-linux-gnu/pkgconfig:$board/usr/share/pkgconfig" pkg-config)
mipsel-linux-gnu-gcc --sysroot="$board" -o "$tmp/consumer-mipsel-pkgconfig" "$tmp/src/consumer.c" \
  $("${pkg_config[@]}" --cflags --libs vnlog memfd_channel ai_detect) -Wl,-rpath-link,"$platform"
cmake -S "$tmp/src" -B "$tmp/cmake-mipsel" --no-warn-unused-cli \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/mipsel-linux-gnu.cmake" -DVORLEN_MIPSEL_ROOT="$board" \
      "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-rpath-link,$platform" >/dev/null
cmake --build "$tmp/cmake-mipsel" >/dev/null
run_consumer "mipsel, pkg-config, under qemu-mipsel" \
  "${qemu[@]}" -E LD_LIBRARY_PATH="$platform" "$tmp/consumer-mipsel-pkgconfig"
run_consumer "mipsel, find_package, under qemu-mipsel" \
  "${qemu[@]}" -E LD_LIBRARY_PATH="$platform" "$tmp/cmake-mipsel/consumer"

say "packages and checks took $((SECONDS - start)) s"
say "$checks passed, 0 failed"
