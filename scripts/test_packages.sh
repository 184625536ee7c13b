#!/usr/bin/env bash
# The packages as their users get them. Makes them (scripts/package.sh, into packages/), then:
#
# - reproducibility: makes the amd64 packages again from a copy of the source tree at another
#   path, beside the board's checks, and compares them byte for byte;
# - on this machine: installs the amd64 packages as README.md's "Installing on this PC" says
#   (`apt-get install pkgconf ./packages/*_amd64.deb`); checks that each installed library exports
#   exactly its installed header's functions; builds the consumer program (packaging/consumer)
#   outside the tree with pkg-config and with CMake's find_package, from the installed packages
#   alone, and runs both; has /usr/bin/python3, started outside the tree, import tovalux and run
#   one analysis on a sample scan;
# - for the board: in a copy of the target root (the root itself stays as scripts/mipsel_root.sh
#   made it), installs the mipsel packages with dpkg, adds amd64 as a foreign architecture and
#   installs the amd64 library and -dev packages beside them (Multi-Arch: same; their own
#   dependencies are this machine's, not the root's, so dpkg is told to ignore them), runs the
#   analysis with the root's python3 under qemu-mipsel, checks the exports there, cross-builds the
#   consumer against the installed mipsel -dev packages (pkg-config and find_package) and runs
#   both under qemu-mipsel;
# - the module for the printer's own Python 3.8 (scripts/board_module.sh), cross-built as below,
#   with the C API names it imports checked against Python 3.8's.
#
# The consumer logs until its log rotates, shares a memory block between a server and a client
# process, and runs one detection against the installed stand-ins (libai-platform-stand-ins-dev).
# The installed ai_detect always uses /usr/data/ai_image, so the consumer runs in a private mount
# namespace in which /usr/data is a fresh tmpfs. Installing the packages changes this machine; a
# second run installs them again.
#
#   bash scripts/test_packages.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
. scripts/stages.sh
start=$SECONDS
root=${VORLEN_MIPSEL_CACHE:-/var/cache/vorlen-mipsel}/root
say() { echo "test_packages.sh: $*"; }
checks=0
passed() { checks=$((checks + 1)); say "passed: $*"; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -r packaging/consumer "$tmp/src"
samples=("$repo/samples/flow/flow4_table.json" "$repo/samples/flow/flow4_scan.json")

# --- The same packages from a source tree at another path, made beside the packages' making and
# the board's checks (each mostly serial) and compared at the end. The copy holds this tree's
# files, not its build folders, packages or history (a user's tree may be no git checkout).
say "making the amd64 packages again in $tmp/elsewhere"
mkdir "$tmp/elsewhere"
tar --exclude='./build*' --exclude=./packages --exclude=./.git -cf - . | tar -C "$tmp/elsewhere" -xf -
VORLEN_LINTIAN=0 bash "$tmp/elsewhere/scripts/package.sh" packages amd64 >"$tmp/elsewhere.log" 2>&1 &
again=$!

# The board's packages at once, this machine's once the plain build is made: where .ci/run runs
# this script beside test.sh, which makes that build, VORLEN_PLAIN_BUILD is test.sh's process.
bash scripts/package.sh packages mipsel >"$tmp/board-packages.log" 2>&1 &
board_packages=$!
if [[ -n ${VORLEN_PLAIN_BUILD-} ]]; then
  after_stage "$VORLEN_PLAIN_BUILD" test.sh "build of build" || { say "test.sh ended before its plain build"; exit 1; }
  stage "the plain build, waited for"
fi
bash scripts/package.sh packages amd64
wait "$board_packages" || { cat "$tmp/board-packages.log"; exit 1; }
cat "$tmp/board-packages.log"
# pkg-config: the board's consumer is built with it before this machine's install brings it.
bash scripts/setup.sh pkgconf
stage "packages, both architectures"

# --- The module for the printer's own Python 3.8 (scripts/board_module.sh), built beside the
# board's checks. This machine has no mipsel Python 3.8: its include folder is pyenv's x86-64
# 3.8's with the values of pyconfig.h that differ between the two machines (type sizes and
# alignments, x86-only assembly, large files) taken from the target root's mipsel pyconfig.h;
# numpy's headers are the target root's.
python38=${PYTHON38:-$(ls -d "${PYENV_ROOT:-$HOME/.pyenv}"/versions/3.8*/bin/python3.8 2>/dev/null | sort -V | tail -n 1)}
[[ -x $python38 ]] || { say "no Python 3.8 here: set PYTHON38"; exit 1; }
include38=$("$python38" -c 'import sysconfig; print(sysconfig.get_paths()["include"])')
libpython38=$("$python38" -c 'import sysconfig as s; print(s.get_config_var("LIBDIR") + "/" + s.get_config_var("LDLIBRARY"))')
mkdir "$tmp/py38"
cp -r "$include38" "$tmp/py38/include"
machine='SIZEOF_[A-Z_0-9]+|ALIGNOF_[A-Z_0-9]+|HAVE_GCC_ASM_FOR_X64|HAVE_GCC_ASM_FOR_X87|HAVE_GCC_UINT128_T|HAVE_LARGEFILE_SUPPORT'
{
  grep -Ev "^#define ($machine) " "$include38/pyconfig.h"
  grep -E "^#define ($machine) " "$root"/usr/include/mipsel-linux-gnu/python3.*/pyconfig.h
} >"$tmp/py38/include/pyconfig.h"
# The kernels are those of the board's build that package.sh packaged.
PYTHON38=$python38 TOVALUX_KERNELS=$repo/build-mipsel/tovalux/libtovalux_kernels.a bash scripts/board_module.sh "$tmp/py38/include" \
  "$root/usr/lib/python3/dist-packages/numpy/core/include" "$tmp/py38/build" >"$tmp/py38.log" 2>&1 &
module38=$!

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
check_exports() {  # check_exports <root> <multiarch> <check_exports.py options>...
  local dir=$1 multiarch=$2 lib also
  shift 2
  for lib in vnlog memfd_channel ai_detect; do
    also=()
    [[ $lib == ai_detect ]] && also=(--also main)
    /usr/bin/python3 scripts/check_exports.py "${also[@]}" "$@" "$dir/usr/include/$lib.h" "$dir/usr/lib/$multiarch/lib$lib.so.1"
  done
}


# --- The board's packages beside this machine's, in one package database.
board=$tmp/board-root
say "installing the mipsel packages into a copy of $root"
cp -al "$root" "$board" 2>/dev/null || { rm -rf "$board"; cp -a "$root" "$board"; }
# dpkg rewrites its database: a copy of its own, not links to the root's files.
rm -rf "$board/var/lib/dpkg"
cp -a "$root/var/lib/dpkg" "$board/var/lib/dpkg"
# No maintainer script is run (the packages have none); the ldconfig trigger stays pending.
dpkg=(dpkg --root="$board" --no-triggers)
# dpkg's own architecture (amd64) is the database's native one, mipsel a foreign one, as on a PC
# set up for cross-building.
"${dpkg[@]}" --add-architecture mipsel
"${dpkg[@]}" -i packages/*_mipsel.deb >/dev/null
amd64_libs=(packages/lib*_amd64.deb)
"${dpkg[@]}" --force-depends -i "${amd64_libs[@]}" >/dev/null 2>"$tmp/dpkg.log" || { cat "$tmp/dpkg.log"; exit 1; }
for deb in "${amd64_libs[@]}"; do
  name=$(dpkg-deb -f "$deb" Package)
  for arch in amd64 mipsel; do
    [[ $(dpkg-query --root="$board" -W -f='${db:Status-Abbrev}' "$name:$arch") == "ii " ]] ||
      { say "$name:$arch is not installed"; exit 1; }
  done
done
passed "mipsel and amd64 library and -dev packages installed side by side (Multi-Arch: same)"

qemu=("$repo/cmake/toolchains/qemu-mipsel" -L "$board")
check_exports "$board" mipsel-linux-gnu --nm mipsel-linux-gnu-nm \
  --cc "mipsel-linux-gnu-gcc --sysroot=$board" --cxx "mipsel-linux-gnu-g++ --sysroot=$board"
passed "installed exports (mipsel)"

(cd "$tmp" && PYTHONHOME=/usr PYTHONNOUSERSITE=1 "${qemu[@]}" "$board/usr/bin/python3" -c "$analysis" "${samples[@]}")
passed "import tovalux (mipsel, under qemu-mipsel)"

pkg_config=(env PKG_CONFIG_SYSROOT_DIR="$board"
            PKG_CONFIG_LIBDIR="$board/usr/lib/mipsel-linux-gnu/pkgconfig:$board/usr/share/pkgconfig" pkg-config)
(cd "$tmp/src" && mipsel-linux-gnu-gcc --sysroot="$board" -o "$tmp/consumer-mipsel-pkgconfig" consumer.c \
   $("${pkg_config[@]}" --cflags --libs vnlog memfd_channel ai_detect))
cmake -S "$tmp/src" -B "$tmp/cmake-mipsel" --no-warn-unused-cli \
      -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/toolchains/mipsel-linux-gnu.cmake" -DVORLEN_MIPSEL_ROOT="$board" >/dev/null
cmake --build "$tmp/cmake-mipsel" >/dev/null
run_consumer "mipsel, pkg-config, under qemu-mipsel" "${qemu[@]}" "$tmp/consumer-mipsel-pkgconfig"
run_consumer "mipsel, find_package, under qemu-mipsel" "${qemu[@]}" "$tmp/cmake-mipsel/consumer"
stage "mipsel install and consumers"

# --- The module for the printer's own Python 3.8, begun after the packages.
wait "$module38" || { cat "$tmp/py38.log"; exit 1; }
module=$tmp/py38/build/tovalux/tovalux.cpython-38-mipsel-linux-gnu.so
file -b "$module" | grep -q "ELF 32-bit LSB shared object, MIPS"
# Every C API name the module imports is one that Python 3.8 exports.
missing=$(comm -23 <(mipsel-linux-gnu-nm -D --undefined-only "$module" | awk '{print $2}' | grep -E '^_?Py' | sort -u) \
                   <(nm -D --defined-only "$libpython38" | awk '{print $3}' | sort -u))
[[ -z $missing ]] || { say "Python 3.8 does not export what the board's module imports: $missing"; exit 1; }
passed "the module for the board's Python 3.8 ($(basename "$module"))"
stage "module for the board's Python 3.8, waited for"

wait "$again" || { cat "$tmp/elsewhere.log"; exit 1; }
for deb in packages/*_amd64.deb packages/*_amd64.ddeb; do
  cmp "$deb" "$tmp/elsewhere/$deb" || { say "$deb differs between the two builds"; exit 1; }
done
rm -rf "$tmp/elsewhere"
passed "the amd64 packages are the same bytes when built at another path"
stage "reproducibility (amd64), waited for"

# --- This machine, as README.md's "Installing on this PC" says; once the second copy is made,
# so that nothing installed reaches its build, and once the process VORLEN_INSTALL_AFTER names
# (if any) has ended: .ci/run runs this script beside the native suites, whose tests must not
# find the packages installed.
if [[ -n ${VORLEN_INSTALL_AFTER-} ]]; then
  while kill -0 "$VORLEN_INSTALL_AFTER" 2>/dev/null; do sleep 1; done
  stage "the native stages, waited for"
fi
say "installing the amd64 packages"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall pkgconf ./packages/*_amd64.deb >/dev/null
check_exports "" "$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
passed "installed exports (amd64)"

(cd "$tmp" && env -u PYTHONPATH /usr/bin/python3 -c "$analysis" "${samples[@]}")
passed "import tovalux (amd64)"

# Nothing of the build tree: the compiler, pkg-config and CMake find everything installed.
(cd "$tmp/src" && cc -o "$tmp/consumer-pkgconfig" consumer.c $(pkg-config --cflags --libs vnlog memfd_channel ai_detect))
cmake -S "$tmp/src" -B "$tmp/cmake" >/dev/null
cmake --build "$tmp/cmake" >/dev/null
run_consumer "amd64, pkg-config" "$tmp/consumer-pkgconfig"
run_consumer "amd64, find_package" "$tmp/cmake/consumer"
stage "amd64 install and consumers"

say "packages and checks took $((SECONDS - start)) s"
say "$checks passed, 0 failed"
