#!/usr/bin/env bash
# Builds the Debian packages of the four deliverables and of the platform stand-ins for this
# machine (amd64) and for the board (mipsel, cross-built against the target root of
# scripts/mipsel_root.sh) into one folder, where they replace that architecture's packages, and
# checks them with lintian: any tag that is not informational fails the run.
#
#   bash scripts/package.sh [folder [architecture...]]    (default: packages, amd64 and mipsel)
#
# VORLEN_LINTIAN=0 leaves lintian out (scripts/test_packages.sh, for its second build);
# VORLEN_JOBS is how many compile jobs a build runs at once (default: one a processor).
#
# Each architecture's build is its test build (build, build-mipsel), configured as
# scripts/package_config.sh says: the prefix /usr, the multiarch library folder, Debian's build
# flags for that architecture (dpkg-buildflags, with every hardening feature; they map this
# folder's path to "."), no run paths in a shipped file; the shipped targets are built there (a
# build that the tests have built already has nothing left to do). Each install component
# (cmake/Packaging.cmake) is installed into <build>/debian/<package>, as debhelper would lay it
# out, and made a package:
#
# - every ELF file is stripped as dh_strip does, its debug symbols going to <package>-dbgsym
#   (/usr/lib/debug/.build-id, a .ddeb) with a .gnu_debuglink to them;
# - a runtime library package gets its symbols file (dpkg-gensymbols, checked against
#   packaging/<package>.symbols: a symbol that comes or goes fails the run), its shlibs file and
#   the ldconfig trigger (packaging/triggers), and no maintainer scripts;
# - Depends takes what dpkg-shlibdeps finds (for the board's packages, through the target root's
#   package database), the control file comes from dpkg-gencontrol;
# - every file is owned by root, mode 0644 (folders 0755), and dated SOURCE_DATE_EPOCH, the
#   changelog's latest entry, so that two builds give the same bytes wherever they run.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/package_config.sh
bash scripts/setup.sh g++-mipsel-linux-gnu qemu-user dpkg-dev file lintian

out=${1:-packages}
[[ $out == /* ]] || out=$PWD/$out
archs=("${@:2}")
((${#archs[@]})) || archs=(amd64 mipsel)
jobs=${VORLEN_JOBS:-$(nproc)}
bash scripts/mipsel_root.sh
SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l packaging/changelog -STimestamp)
export SOURCE_DATE_EPOCH

build() {  # build <build folder> <Debian architecture>
  package_config "$2"
  cmake -S . -B "$1" "${package_args[@]}" >/dev/null
  cmake --build "$1" -j"$jobs" --target vnlog memfd_channel ai_detect tovalux ai_capture ncnn_yolov5
}

# make_package <package>: run in the build folder, with debian/build.sh read.
make_package() {
  local pkg=$1 dest=debian/$1 dbg=debian/$1-dbgsym file id soname
  rm -rf "$dest" "$dbg"
  DESTDIR=$PWD/$dest cmake --install . --component "$pkg" >/dev/null
  mkdir -p "$dest/DEBIAN" "$dest/usr/share/lintian/overrides"
  cat "$repo/packaging/lintian-overrides" "$repo/packaging/$pkg.lintian-overrides" 2>/dev/null \
    >"$dest/usr/share/lintian/overrides/$pkg" || true
  local elfs=() ids=() libs=()
  mapfile -t elfs < <(find "$PWD/$dest" -type f -name '*.so*' | LC_ALL=C sort)
  for file in "${elfs[@]}"; do
    id=$(readelf -n "$file" | sed -n 's/^ *Build ID: //p')
    mkdir -p "$dbg/usr/lib/debug/.build-id/${id:0:2}"
    # MIPS binutils warn that the debug file's build-ID note has no segment: the note is there
    # all the same, as gdb looks for it.
    "$objcopy" --only-keep-debug --compress-debug-sections "$file" "$dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" 2>&1 |
      { grep -v -e "\.note\.gnu\.build-id' can't be allocated in segment 0" -e '^LOAD: ' || true; } >&2
    "$strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
    "$objcopy" --add-gnu-debuglink="$dbg/usr/lib/debug/.build-id/${id:0:2}/${id:2}.debug" "$file"
    ids+=("$id")
    [[ $file == */lib*.so.[0-9]* ]] && libs+=("$file")
  done
  local version upstream
  version=$(dpkg-parsechangelog -SVersion)
  upstream=${version%-*}
  if ((${#libs[@]})); then
    for file in "${libs[@]}"; do
      soname=$(readelf -d "$file" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
      echo "${soname%.so.*} ${soname##*.so.} $pkg (>= $upstream)"
    done >"$dest/DEBIAN/shlibs"
    dpkg-gensymbols -q -p"$pkg" -P"$dest" -v"$upstream" -I"$repo/packaging/$pkg.symbols" -c4 -O"$dest/DEBIAN/symbols"
  fi
  if [[ -n $(find "$dest/usr/lib/$multiarch" -maxdepth 1 -name 'lib*.so*' -type f 2>/dev/null) ]]; then
    cp "$repo/packaging/triggers" "$dest/DEBIAN/triggers"
  fi
  : >"debian/$pkg.substvars"
  if ((${#elfs[@]})); then
    local dirs=(-l"$PWD/platform")
    [[ -n $sysroot ]] && dirs+=(-l"$sysroot/lib/$multiarch" -l"$sysroot/usr/lib/$multiarch")
    # Warnings that say nothing here: the platform libraries' sonames carry no version (their
    # dependency is named in debian/control), and dpkg 1.21 says the binaries are not in their
    # package's folder when they are.
    dpkg-shlibdeps -T"debian/$pkg.substvars" "${dirs[@]}" -e "${elfs[@]}" 2>&1 |
      { grep -v -e "library name 'lib\(ai_capture\|ncnn_yolov5\)\.so'" -e "installed in their package's directory" || true; } >&2
  else
    echo "shlibs:Depends=" >"debian/$pkg.substvars"
  fi
  dpkg-gencontrol -p"$pkg" -P"$dest" -T"debian/$pkg.substvars" -fdebian/files
  finish "$dest"

  ((${#ids[@]})) || return 0
  # As dh_strip makes it: the documentation is the package's own.
  mkdir -p "$dbg/DEBIAN" "$dbg/usr/share/doc"
  ln -s "$pkg" "$dbg/usr/share/doc/$pkg-dbgsym"
  {
    echo "Package: $pkg-dbgsym"
    echo "Source: vorlen-onboard"
    echo "Version: $version"
    echo "Auto-Built-Package: debug-symbols"
    echo "Architecture: $arch"
    grep '^Multi-Arch:' "$dest/DEBIAN/control" || true
    grep '^Maintainer:' "$dest/DEBIAN/control"
    echo "Installed-Size: $(find "$dbg" -type f -printf '%s\n' | awk '{k += int(($1 + 1023) / 1024)} END {print k}')"
    echo "Depends: $pkg (= $version)"
    echo "Section: debug"
    echo "Priority: optional"
    echo "Description: debug symbols for $pkg"
    echo "Build-Ids: $(printf '%s\n' "${ids[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')"
    echo "Package-Type: ddeb"
  } >"$dbg/DEBIAN/control"
  finish "$dbg" "$pkg-dbgsym_${version}_$arch.ddeb"
}

# finish <folder> [<file name>]: the md5sums, the files' owner, modes and dates, and the package.
finish() {
  local dest=$1
  (cd "$dest" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | LC_ALL=C sort -z | xargs -0r md5sum) \
    >"$dest/DEBIAN/md5sums"
  [[ -s $dest/DEBIAN/md5sums ]] || rm "$dest/DEBIAN/md5sums"
  find "$dest" -type d -exec chmod 0755 {} +
  find "$dest" -type f -exec chmod 0644 {} +
  find "$dest" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
  dpkg-deb --root-owner-group -Zxz --build "$dest" "$out/${2:-}" >/dev/null
}

package() {  # package <build folder> <Debian architecture>
  build "$@"
  (
    cd "$1"
    # shellcheck source=/dev/null
    . debian/build.sh
    export DEB_HOST_ARCH=$arch
    # A cross-build's libraries come from its target root, whose package database says which
    # package holds each of them (scripts/mipsel_root.sh).
    [[ -n $sysroot ]] && export DPKG_ADMINDIR=$sysroot/var/lib/dpkg
    rm -f debian/files
    for pkg in "${packages[@]}"; do
      make_package "$pkg"
    done
  )
}

repo=$PWD
mkdir -p "$out"
# The architectures side by side (each one's steps are mostly serial), each checked by lintian
# once made; each one's output is printed when it ends.
lintian_check() {  # lintian_check <Debian architecture>
  [[ ${VORLEN_LINTIAN-1} != 0 ]] || return 0
  echo "package.sh: lintian --pedantic on the $1 packages (the informational tags that stay are explained in README.md)"
  lintian --pedantic -I --fail-on error,warning,pedantic "$out"/*_"$1".deb "$out"/*_"$1".ddeb
}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
pids=()
for arch in "${archs[@]}"; do
  case $arch in
    amd64) dir=build ;;
    mipsel) dir=build-mipsel ;;
    *) echo "package.sh: no build for $arch (amd64, mipsel)" >&2; exit 2 ;;
  esac
  rm -f "$out"/*_"$arch".deb "$out"/*_"$arch".ddeb  # the other architectures' packages stay
  (package "$dir" "$arch" && lintian_check "$arch") >"$logs/$arch" 2>&1 &
  pids+=($!)
done
failed=()
for i in "${!archs[@]}"; do
  wait "${pids[$i]}" || failed+=("${archs[$i]}")
  cat "$logs/${archs[$i]}"
done
if ((${#failed[@]})); then
  echo "package.sh: failed for ${failed[*]}" >&2
  exit 1
fi

echo "package.sh: packages in $out:"
for deb in "$out"/*.deb; do
  printf '  %-52s %7s bytes  Depends: %s\n' "$(basename "$deb")" "$(stat -c %s "$deb")" \
    "$(dpkg-deb -f "$deb" Depends)"
done
