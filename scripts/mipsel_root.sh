#!/usr/bin/env bash
# Makes the target root for the board (32-bit little-endian MIPS): Debian's mipsel builds of
# what the project links against and what its tests run (python3 with numpy and pytest),
# resolved by apt against the Debian archive this machine's apt already uses, and unpacked
# into one folder. The cross compiler builds against it (--sysroot) and qemu-mipsel runs
# the target's programs in it (-L).
#
#   bash scripts/mipsel_root.sh [--download-only] [cache folder]   (default /var/cache/vorlen-mipsel)
#
# --download-only: only fetches the packages into the cache (it needs nothing this machine's
# set-up installs, so it can run beside it); a later run makes the root from them.
# The root is <cache>/root. It is kept between runs and made again only when the package
# list below or this script changes; downloaded packages stay in <cache>/apt.
set -euo pipefail
download_only=false
if [[ ${1-} == --download-only ]]; then
  download_only=true
  shift
fi
cache=${1:-${VORLEN_MIPSEL_CACHE:-/var/cache/vorlen-mipsel}}
root=$cache/root
packages=(
  # The C and C++ libraries and headers the cross compiler builds against.
  libc6-dev libstdc++-12-dev libgcc-12-dev
  libgtest-dev libgmock-dev
  python3 python3-dev python3-numpy python3-pytest python3-cloudpickle
  libjson-c-dev zlib1g-dev rapidjson-dev
  libopencv-core-dev libopencv-imgcodecs-dev libopencv-imgproc-dev
)

stamp=$( (printf '%s\n' "${packages[@]}"; cat "$0") | sha256sum | cut -d' ' -f1)
if [[ -f $root/.vorlen-root && $(cat "$root/.vorlen-root") == "$stamp" ]]; then
  echo "mipsel_root.sh: $root is up to date"
  exit 0
fi

# A private apt for mipsel: its own sources, lists, status (empty: nothing is installed
# there) and archive cache; the machine's apt configuration (proxies) still applies.
apt_dir=$cache/apt
mkdir -p "$apt_dir"/{sources.d,empty/partial,state/lists/partial,archives/partial}
: >"$apt_dir/state/status"
codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
suites="^${codename}(-updates|-security)?\$"

# The Debian entries among the machine's apt sources, for mipsel only.
{
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    awk -v RS= -v ORS='\n\n' -v suites="$suites" '{
      keep = 0; out = ""
      n = split($0, lines, "\n")
      for (i = 1; i <= n; i++) {
        if (lines[i] ~ /^Suites:/) {
          m = split(substr(lines[i], 8), s, /[ \t]+/)
          for (j = 1; j <= m; j++) if (s[j] ~ suites) keep = 1
        }
        if (lines[i] ~ /^Types:/ && lines[i] !~ /[ \t]deb([ \t]|$)/) keep = -100
        if (lines[i] !~ /^(Architectures|Types):/ && lines[i] !~ /^#/) out = out lines[i] "\n"
      }
      if (keep > 0) printf "Types: deb\nArchitectures: mipsel\n%s\n", out
    }' "$f"
  done
} >"$apt_dir/sources.d/debian.sources"
{
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    awk -v suites="$suites" '$1 == "deb" {
      opts = ""; i = 2
      if ($2 ~ /^\[/) { while ($i !~ /\]$/) { opts = opts " " $i; i++ }; opts = opts " " $i; i++
                        gsub(/[\[\]]/, "", opts); gsub(/ arch=[^ ]*/, "", opts) }
      if ($(i + 1) !~ suites) next
      line = "deb [arch=mipsel" opts "]"
      for (; i <= NF; i++) line = line " " $i
      print line
    }' "$f"
  done
} >"$apt_dir/sources.d/debian.list"
if ! grep -q . "$apt_dir/sources.d/debian.sources" "$apt_dir/sources.d/debian.list"; then
  echo "mipsel_root.sh: no Debian $codename entry in this machine's apt sources" >&2
  exit 1
fi

apt_opts=(
  -o APT::Architecture=mipsel -o APT::Architectures=mipsel
  -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$apt_dir/sources.d"
  -o Dir::Etc::Preferences=/dev/null -o Dir::Etc::PreferencesParts="$apt_dir/empty/partial"
  -o Dir::State="$apt_dir/state" -o Dir::State::status="$apt_dir/state/status"
  -o Dir::Cache="$apt_dir" -o Dir::Cache::archives="$apt_dir/archives"
  -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
  -o Debug::NoLocking=true -o Acquire::Languages=none
  -o APT::Install-Recommends=false -o APT::Get::Assume-Yes=true
)
echo "mipsel_root.sh: resolving ${#packages[@]} packages for mipsel ($codename)"
apt-get "${apt_opts[@]}" -qq update
# Every package the set needs, resolved as apt would install it on an empty system (listed
# against an empty archive folder, since apt leaves out what it has already downloaded).
mapfile -t debs < <(apt-get "${apt_opts[@]}" -o Dir::Cache::archives="$apt_dir/empty" -qq \
                      install --print-uris "${packages[@]}" | awk '{print $2}')
apt-get "${apt_opts[@]}" -qq install --download-only "${packages[@]}" >/dev/null
if $download_only; then
  echo "mipsel_root.sh: ${#debs[@]} packages in $apt_dir/archives"
  exit 0
fi
echo "mipsel_root.sh: unpacking ${#debs[@]} packages into $root"

rm -rf "$root.new"
mkdir -p "$root.new"
# The root's package database, as dpkg keeps one (status, and per package its file list and its
# symbols and shlibs files), for dpkg-shlibdeps to find which package holds a library of the root
# and which version of it a program needs. Its file lists name each file by its path on this
# machine (<root>/usr/lib/...), where the tools that read the database find the root's libraries.
db=$root.new/var/lib/dpkg
mkdir -p "$db/info" "$db/updates"
echo 1 >"$db/info/format"  # info files of Multi-Arch: same packages are named <package>:<arch>
# Starting processes is what costs most here (8–15 ms each on CI's virtual machines, and
# starts side by side barely overlap), so the packages are unpacked side by side a few to a
# shell, with two processes each: its control files and the list of its files into a folder
# of its own, its files into the root. One awk then writes the database: per package its file
# list (paths on this machine), symbols and shlibs, and its status entry, in the order apt gave.
unpacked=$(mktemp -d "$cache/unpacked.XXXXXX")
for n in "${!debs[@]}"; do printf '%s\0%s\0' "$apt_dir/archives/${debs[$n]}" "$unpacked/$n"; done |
  xargs -0 -n 8 -P "$(nproc)" sh -c '
    root=$1; shift
    while [ $# -gt 0 ]; do dpkg-deb -e "$1" "$2" && dpkg-deb -X "$1" "$root" >"$2.list" || exit 255; shift 2; done
  ' unpack "$root.new"
awk -v n="${#debs[@]}" -v unpacked="$unpacked" -v db="$db" -v root="$root" '
  function copy(from, to, is_list,   line, made) {
    while ((getline line <from) > 0) {
      if (is_list) { sub(/^\.\//, "/", line); sub(/\/$/, "", line); line = root line }
      print line >to
      made = 1
    }
    close(from)
    if (made) close(to)
  }
  BEGIN {
    status = db "/status"
    for (i = 0; i < n; i++) {
      control = unpacked "/" i "/control"
      name = arch = ""
      same = 0
      while ((getline line <control) > 0) {
        print line >status
        if (line ~ /^Package: /) { name = substr(line, 10); print "Status: install ok installed" >status }
        else if (line ~ /^Architecture: /) arch = substr(line, 15)
        else if (line == "Multi-Arch: same") same = 1
      }
      close(control)
      print "" >status
      if (same) name = name ":" arch  # as dpkg names the info files of Multi-Arch: same packages
      copy(unpacked "/" i ".list", db "/info/" name ".list", 1)
      copy(unpacked "/" i "/symbols", db "/info/" name ".symbols")
      copy(unpacked "/" i "/shlibs", db "/info/" name ".shlibs")
    }
  }'
rm -rf "$unpacked"

# What the packages' install scripts would have done and the programs here need: the
# BLAS and LAPACK that numpy loads are chosen by alternatives.
lib=$root.new/usr/lib/mipsel-linux-gnu
for name in blas lapack; do
  [[ -e $lib/lib$name.so.3 ]] || ln -s "$name/lib$name.so.3" "$lib/lib$name.so.3"
done
# Links to absolute paths (libz.so -> /lib/...) point into the root, for the linker.
while IFS= read -r -d '' link && IFS= read -r -d '' target; do
  [[ $target == /* ]] && ln -srfn "$root.new$target" "$link"
done < <(find "$root.new" -type l -printf '%p\0%l\0')
# qemu-mipsel -L looks a path up in the root first and on the machine when the root lacks
# it: temporary folders, and the test programs' own, must be the machine's.
rm -rf "$root.new"/{tmp,var/tmp,run,home,root,dev,proc,sys}
# The target's python3 looks here before its own packages: keep this machine's out.
mkdir -p "$root.new/usr/local/lib/python3.11/dist-packages"
# Its modules byte-compiled, as the packages' install scripts would (py3compile): without,
# the interpreter compiles its standard library, numpy and pytest anew at every start, which
# under emulation costs seconds each time. Bytecode depends on the version alone, so this
# machine's interpreter of the root's version writes it; the few modules that do not
# compile (test data with syntax errors on purpose) are left as they are.
/usr/bin/python3.11 -m compileall -qq -j0 "$root.new/usr/lib/python3.11" \
  "$root.new/usr/lib/python3/dist-packages" || true

echo "$stamp" >"$root.new/.vorlen-root"
rm -rf "$root"
mv "$root.new" "$root"
echo "mipsel_root.sh: $root ready ($(du -sh "$root" | cut -f1))"
