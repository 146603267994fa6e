#!/usr/bin/env bash
# Installs everything a fresh Debian machine needs to build and test Vantrel, and
# cross-builds libpng for both MinGW targets. Idempotent and quiet when all is there.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CACHE="${VANTREL_DEPS:-$ROOT/.deps}"
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"

log() { echo "setup: $*" >&2; }

APT_PACKAGES=(
  cmake g++ clang-14 make pkg-config dpkg-dev
  mingw-w64 mingw-w64-tools libz-mingw-w64-dev
  libpng-dev zlib1g-dev googletest libbenchmark-dev
  wine wine64 wine32:i386 xvfb xauth x11-utils
  icoutils python3-pil imagemagick pngcheck libmagick++-dev
  wixl osslsigncode openssl unzip
)

missing_packages() {
  local p
  for p in "${APT_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
      echo "$p"
    fi
  done
}

ensure_sources() {
  local changed=0
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $SUDO dpkg --add-architecture i386
    changed=1
  fi
  # Source entries for the same suites as the binary ones, so apt-get source can
  # fetch Debian's own libpng1.6 with its security patches.
  local src=/etc/apt/sources.list.d/vantrel-deb-src.sources
  if [ ! -f "$src" ]; then
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -f "$f" ] || continue
      [ "$f" = "$src" ] && continue
      grep -q 'debian' "$f" || continue
      awk 'BEGIN{RS="";ORS="\n\n"} /Types:[^\n]*deb/ && /debian/ {sub(/Types:[^\n]*/,"Types: deb-src"); print}' "$f"
    done | $SUDO tee "$src" >/dev/null
    if [ ! -s "$src" ] && [ -f /etc/apt/sources.list ]; then
      grep -E '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' | $SUDO tee /etc/apt/sources.list.d/vantrel-deb-src.list >/dev/null
      $SUDO rm -f "$src"
    fi
    changed=1
  fi
  echo "$changed"
}

# The release's own base suite (for example "bookworm"), read from the system.
base_suite() {
  local f="${OS_RELEASE_FILE:-/etc/os-release}" codename=""
  [ -r "$f" ] && codename=$(sed -n 's/^VERSION_CODENAME=//p' "$f" | tr -d '"' | head -1)
  [ -n "$codename" ] || codename=$(lsb_release -cs 2>/dev/null || true)
  echo "$codename"
}

# True when every named package has an install candidate in the indexes apt has now.
have_candidates() {
  local p cand
  for p in "$@"; do
    cand=$(apt-cache policy "$p" 2>/dev/null | sed -n 's/^ *Candidate: *//p' | head -1)
    [ -n "$cand" ] && [ "$cand" != "(none)" ] || return 1
  done
}

# apt-get update, tried a few times: a mirror in the middle of a sync answers one
# index with the wrong size for a while. When it still fails but the indexes this
# set-up needs are there, it goes on.
apt_update() {
  local tries="${VANTREL_APT_TRIES:-3}" pause="${VANTREL_APT_PAUSE:-10}" i rc=0 err
  err=$(mktemp)
  for ((i = 1; i <= tries; i++)); do
    rc=0
    $SUDO apt-get update -qq >/dev/null 2>"$err" || rc=$?
    [ "$rc" = 0 ] && { rm -f "$err"; return 0; }
    [ "$i" -lt "$tries" ] && sleep "$pause"
  done
  if have_candidates "$@" && { [ "$#" -gt 0 ] || apt-cache showsrc libpng1.6 2>/dev/null | grep -q '^Version:'; }; then
    log "apt-get update failed (status $rc) $tries times; going on with the indexes at hand: $(grep -m1 '^E:' "$err" | cut -c1-160)"
    rm -f "$err"
    return 0
  fi
  cat "$err" >&2; rm -f "$err"
  log "apt-get update failed (status $rc) and the package indexes needed are missing"
  return 1
}

# apt-get install; when the plain install cannot be resolved (an update suite whose
# indexes for one architecture are behind the other's), once more with the packages
# taken from the release's base suite.
apt_install() {
  local err suite
  err=$(mktemp)
  if DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@" >/dev/null 2>"$err"; then
    rm -f "$err"; return 0
  fi
  suite=$(base_suite)
  if [ -n "$suite" ]; then
    log "install did not resolve; trying again with packages from the base suite $suite"
    if DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends -t "$suite" "$@" >/dev/null 2>"$err"; then
      rm -f "$err"; return 0
    fi
  fi
  cat "$err" >&2; rm -f "$err"
  log "could not install: $*"
  return 1
}

install_packages() {
  local changed missing
  changed=$(ensure_sources)
  missing=$(missing_packages || true)
  if [ -n "$missing" ] || [ "$changed" = 1 ] || [ ! -d /var/lib/apt/lists ] || \
     ! ls /var/lib/apt/lists/*Sources* >/dev/null 2>&1; then
    log "installing packages: $(echo $missing | tr '\n' ' ')"
    # shellcheck disable=SC2086
    apt_update $missing || exit 1
    if [ -n "$missing" ]; then
      # shellcheck disable=SC2086
      apt_install $missing || exit 1
    fi
  fi
}

# fetch_source <source package> <folder>: the newest of Debian's sources of the package
# that downloads, unpacked into <folder> with Debian's own patches (security fixes among them).
fetch_source() {
  local pkg="$1" dest="$2" dl versions v
  mkdir -p "$CACHE/src"
  dl=$(mktemp -d "$CACHE/src/.fetch-XXXXXX")
  versions=$(apt-cache showsrc "$pkg" | awk '/^Version:/{print $2}' | sort -rV | uniq)
  for v in $versions; do
    if (cd "$dl" && apt-get source -qq --download-only "$pkg=$v" >/dev/null 2>&1) &&
       dpkg-source -x --no-check "$dl/${pkg}_${v#*:}.dsc" "$dest" >/dev/null 2>&1; then
      # dpkg-source leaves a link to the upstream tarball beside the folder.
      rm -rf "$dl" "$(dirname "$dest")/${pkg}_"*.orig.tar.*
      return 0
    fi
    rm -rf "$dest"
    log "$pkg $v did not download; trying an older version"
  done
  rm -rf "$dl"
  return 1
}

# Cross-build Debian's libpng1.6 for one MinGW target into $CACHE/<triplet>.
build_libpng() {
  local triplet="$1"
  local prefix="$CACHE/$triplet"
  [ -f "$prefix/lib/libpng16.a" ] && [ -f "$prefix/include/png.h" ] && return 0
  mkdir -p "$CACHE/src"
  local srcdir
  srcdir=$(find "$CACHE/src" -maxdepth 1 -type d -name 'libpng1.6-*' | sort -V | tail -1)
  if [ -z "$srcdir" ]; then
    log "fetching Debian's libpng1.6 source"
    srcdir="$CACHE/src/libpng1.6-debian"
    fetch_source libpng1.6 "$srcdir" || { log "could not fetch libpng1.6 source"; exit 1; }
  fi
  log "cross-building libpng for $triplet"
  local bdir="$CACHE/build-$triplet"
  rm -rf "$bdir"
  cmake -S "$srcdir" -B "$bdir" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-$triplet.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_TOOLS=OFF \
    -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON \
    -DZLIB_LIBRARY="/usr/$triplet/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$triplet/include" \
    >"$bdir.log" 2>&1 || { cat "$bdir.log" >&2; exit 1; }
  cmake --build "$bdir" -j"$(nproc)" >>"$bdir.log" 2>&1 || { tail -50 "$bdir.log" >&2; exit 1; }
  cmake --install "$bdir" >>"$bdir.log" 2>&1 || { tail -50 "$bdir.log" >&2; exit 1; }
  # The static library name differs between libpng's build variants; keep one stable name.
  if [ ! -f "$prefix/lib/libpng16.a" ]; then
    local a
    a=$(find "$prefix/lib" -name 'libpng*.a' | head -1)
    [ -n "$a" ] && cp "$a" "$prefix/lib/libpng16.a"
  fi
  rm -rf "$bdir"
}

# Where the kernel cannot run 32-bit programs (no IA32 emulation) but offers binfmt_misc,
# qemu-i386 runs them by emulation: registered for i386 ELF files, it runs Wine's 32-bit
# loader, and with it every 32-bit Windows program, transparently. Debian's qemu-i386 keeps
# one GDT for all threads of a program, so set_thread_area in one thread changes the
# segment another thread loads next: a 32-bit Wine program's threads then take each other's
# TEB (Wine keeps it in a thread-local GDT entry) and the program crashes. The set-up
# therefore builds qemu-i386 from Debian's own qemu source with a patch of ours that gives
# each thread a GDT of its own (scripts/qemu-i386-gdt-per-thread.patch); its version line
# ends in "GDT per thread)", by which wine-env.sh knows that threads run. Where that build
# fails, Debian's qemu-user serves, and the tests whose 32-bit programs run threads are left
# out. Nothing happens where 32-bit programs run already; where anything is refused, the
# 32-bit tests are skipped with their reason as before. VANTREL_NO_EMULATION=1 leaves the
# machine alone and takes back a registration of ours.
# Seams for the test: VANTREL_WINE_LOADERS, VANTREL_BINFMT_DIR, VANTREL_FILESYSTEMS,
# VANTREL_QEMU_I386 (Debian's emulator), VANTREL_QEMU_BUILT (ours).
BINFMT_NAME=qemu-i386
# i386 ELF executables and shared objects (ET_EXEC or ET_DYN, EM_386); F opens the
# interpreter once at registration, so it is found from every mount namespace.
binfmt_line() {
  printf ':%s:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x03\\x00:%s:%s:F' \
    "$BINFMT_NAME" \
    '\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' "$1"
}

# binfmt_write <file> <text>: one write to a binfmt_misc file (register, or an entry's -1).
binfmt_write() { printf '%s' "$2" | $SUDO tee "$1" >/dev/null 2>&1; }

QEMU_PATCH="$ROOT/scripts/qemu-i386-gdt-per-thread.patch"
# User mode for i386 only, with the xattr calls, in which Wine keeps a file's DOS attributes
# (hidden, system).
QEMU_CONFIGURE=(--target-list=i386-linux-user --disable-system --disable-tools --disable-docs
                --disable-werror --without-default-features --enable-attr)
qemu_built() { echo "${VANTREL_QEMU_BUILT:-$CACHE/qemu-i386/qemu-i386}"; }
# The hash of the patch and options our qemu-i386 was built with, kept beside it.
qemu_stamp_file() { echo "$(dirname "$(qemu_built)")/build.sha256"; }

# Builds qemu-i386 from Debian's qemu source with our patch, once per patch and options:
# their hash is kept beside the program. Fails, saying why, and leaves nothing half-built.
build_qemu_i386() {
  local out dir src bdir sum
  out=$(qemu_built); dir=$(dirname "$out")
  sum=$( { cat "$QEMU_PATCH"; echo "${QEMU_CONFIGURE[*]}"; } | sha256sum | cut -d' ' -f1)
  [ -x "$out" ] && [ "$(cat "$(qemu_stamp_file)" 2>/dev/null)" = "$sum" ] && return 0
  log "building qemu-i386 from Debian's qemu source with a GDT per thread (a few minutes, once)"
  apt_install ninja-build meson libglib2.0-dev python3 pkg-config || return 1
  src="$CACHE/src/qemu-debian"; bdir="$CACHE/build-qemu-i386"
  rm -rf "$src" "$bdir"
  if ! fetch_source qemu "$src"; then
    log "could not fetch Debian's qemu source"; return 1
  fi
  local version rc=0
  version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version 2>/dev/null || echo unknown)
  if ! patch -d "$src" -p1 --forward --quiet < "$QEMU_PATCH" >"$CACHE/qemu-i386.log" 2>&1; then
    log "our patch does not apply to Debian's qemu $version (see $CACHE/qemu-i386.log)"; rc=1
  elif ! (mkdir -p "$bdir" && cd "$bdir" &&
          "$src/configure" "${QEMU_CONFIGURE[@]}" --with-pkgversion="Debian $version, GDT per thread" &&
          ninja qemu-i386) >>"$CACHE/qemu-i386.log" 2>&1; then
    log "qemu-i386 did not build (see $CACHE/qemu-i386.log)"; rc=1
  else
    mkdir -p "$dir"
    cp "$bdir/qemu-i386" "$out.tmp" && mv -f "$out.tmp" "$out" && echo "$sum" > "$(qemu_stamp_file)" || rc=1
  fi
  rm -rf "$src" "$bdir"
  return "$rc"
}

# The entry's interpreter, or nothing.
binfmt_interpreter() { sed -n 's/^interpreter //p' "$1" 2>/dev/null || true; }

ensure_32bit_runs() {
  local loader="${VANTREL_WINE_LOADERS:-/usr/lib/wine}/wine"
  local binfmt="${VANTREL_BINFMT_DIR:-/proc/sys/fs/binfmt_misc}"
  local debian="${VANTREL_QEMU_I386:-/usr/bin/qemu-i386}" ours qemu
  local entry="$binfmt/$BINFMT_NAME"
  ours=$(qemu_built)
  if [ "${VANTREL_NO_EMULATION:-0}" = 1 ]; then
    qemu=$(binfmt_interpreter "$entry")
    if [ -n "$qemu" ] && { [ "$qemu" = "$ours" ] || [ "$qemu" = "$debian" ]; }; then
      binfmt_write "$entry" -1 && log "32-bit emulation turned off: $BINFMT_NAME taken back from binfmt_misc"
    fi
    return 0
  fi
  [ -x "$loader" ] || return 0
  if "$loader" --version >/dev/null 2>&1; then
    # Natively, or through a registration of ours. One of Debian's qemu-i386 (made by an
    # earlier set-up) gives way to ours once ours builds, and ours is registered again
    # once it is built anew (the kernel holds the program it was given).
    qemu=$(binfmt_interpreter "$entry")
    [ "$qemu" = "$debian" ] || [ "$qemu" = "$ours" ] || return 0
    local before; before=$(cat "$(qemu_stamp_file)" 2>/dev/null || true)
    build_qemu_i386 || return 0
    [ "$qemu" = "$debian" ] || [ "$before" != "$(cat "$(qemu_stamp_file)")" ] || return 0
    binfmt_write "$entry" -1 || return 0
    log "the qemu-i386 registration replaced by our new build, with a GDT per thread"
  fi
  if ! grep -qw binfmt_misc "${VANTREL_FILESYSTEMS:-/proc/filesystems}" 2>/dev/null; then
    log "32-bit programs cannot run here and the kernel has no binfmt_misc: the 32-bit tests are skipped"
    return 0
  fi
  qemu="$ours"
  if ! build_qemu_i386; then
    qemu="$debian"
    log "Debian's qemu-i386 serves instead: the tests whose 32-bit programs run threads are left out"
    if [ ! -x "$qemu" ]; then
      log "installing qemu-user to run 32-bit programs by emulation"
      apt_install qemu-user || { log "qemu-user did not install: the 32-bit tests are skipped"; return 0; }
    fi
  fi
  if [ ! -e "$binfmt/register" ] && ! $SUDO mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
    log "binfmt_misc could not be mounted at $binfmt: the 32-bit tests are skipped"
    return 0
  fi
  if [ -e "$entry" ]; then
    log "binfmt_misc has an entry $BINFMT_NAME, yet Wine's 32-bit loader does not run: the 32-bit tests are skipped"
    return 0
  fi
  if ! binfmt_write "$binfmt/register" "$(binfmt_line "$qemu")" || [ ! -e "$entry" ]; then
    log "binfmt_misc refused the registration of $qemu: the 32-bit tests are skipped"
    return 0
  fi
  if ! "$loader" --version >/dev/null 2>&1; then
    binfmt_write "$entry" -1 || true
    log "Wine's 32-bit loader does not run under $qemu either: registration taken back, the 32-bit tests are skipped"
    return 0
  fi
  log "32-bit programs run by emulation: $qemu registered with binfmt_misc for i386 programs (VANTREL_NO_EMULATION=1 turns it off)"
}

main() {
  install_packages
  ensure_32bit_runs
  build_libpng x86_64-w64-mingw32
  build_libpng i686-w64-mingw32
}

# Sourced by its test for the functions alone.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then main; fi
