#!/usr/bin/env bash
# The set-up's package steps against stand-ins for apt-get, apt-cache and dpkg-query:
# a mirror in the middle of a sync (update fails), an install that does not resolve
# until the base suite is named, and the failures that must still stop the set-up.
set -u
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
WORK=$(mktemp -d)
trap "rm -rf \"\$WORK\"" EXIT; [ -n "${KEEP:-}" ] && trap - EXIT
mkdir -p "$WORK/bin"
export STANDIN="$WORK/state"

cat > "$WORK/bin/apt-get" <<'SH'
#!/usr/bin/env bash
echo "apt-get $*" >> "$STANDIN/calls"
# Installing qemu-user makes the emulator STANDIN_QEMU names.
case " $* " in *" install "*qemu-user*) printf '#!/bin/sh\necho "qemu-i386 version 7.2.0 (Debian)"\n' > "$STANDIN_QEMU"; chmod +x "$STANDIN_QEMU" ;; esac
case " $* " in *" update "*)
  n=$(cat "$STANDIN/update-failures" 2>/dev/null || echo 0)
  if [ "$n" != 0 ]; then
    [ "$n" = always ] || echo $((n - 1)) > "$STANDIN/update-failures"
    echo "E: Failed to fetch http://mirror/dists/x-security/main/binary-i386/Packages.xz  File has unexpected size (1 != 2). Mirror sync in progress?" >&2
    exit 100
  fi
  exit 0 ;;
esac
case " $* " in
  *" -t "*) [ -e "$STANDIN/base-install-fails" ] || exit 0 ;;
  *) [ -e "$STANDIN/plain-install-fails" ] || exit 0 ;;
esac
echo "E: Unable to correct problems, you have held broken packages." >&2
exit 100
SH
cat > "$WORK/bin/apt-cache" <<'SH'
#!/usr/bin/env bash
[ "$1" = policy ] || exit 0
echo "$2:"
if grep -qxF "$2" "$STANDIN/no-candidate" 2>/dev/null; then echo "  Candidate: (none)"; else echo "  Candidate: 1.0-1"; fi
SH
cat > "$WORK/bin/dpkg-query" <<'SH'
#!/usr/bin/env bash
p="${*: -1}"
grep -qxF "$p" "$STANDIN/installed" 2>/dev/null && echo "install ok installed" && exit 0
exit 1
SH
chmod +x "$WORK/bin/"*
printf 'NAME="Test"\nVERSION_CODENAME=sidetest\n' > "$WORK/os-release"

failures=0
check() {  # description, then a test command (or one string of shell conditions)
  local what="$1"; shift
  if if [ $# = 1 ]; then eval "$1"; else "$@"; fi; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# Runs the set-up's install step in a subshell with the stand-ins first on PATH.
run_install() {
  (
    PATH="$WORK/bin:$PATH"
    OS_RELEASE_FILE="$WORK/os-release" VANTREL_APT_TRIES=3 VANTREL_APT_PAUSE=0
    # shellcheck source=/dev/null
    source "$ROOT/scripts/setup.sh"
    ensure_sources() { echo 0; }
    APT_PACKAGES=(gcc wine32:i386)
    install_packages
  ) >"$WORK/out" 2>"$WORK/err"
  echo $? > "$WORK/rc"
}
scenario() { rm -rf "$STANDIN"; mkdir -p "$STANDIN"; : > "$STANDIN/calls"; }
calls() { grep -c "^apt-get $1" "$STANDIN/calls"; }

# Mid-sync: every update fails, but the packages have candidates; the plain install
# does not resolve, the base suite's does.
scenario; echo always > "$STANDIN/update-failures"; touch "$STANDIN/plain-install-fails"
run_install
check "mid-sync: the set-up goes on and succeeds" [ "$(cat "$WORK/rc")" = 0 ]
check "mid-sync: update tried 3 times" [ "$(calls update)" = 3 ]
check "mid-sync: says so in one line" [ "$(grep -c 'apt-get update failed (status 100) 3 times; going on' "$WORK/err")" = 1 ]
check "mid-sync: second install names the suite read from os-release" grep -qx "apt-get install -y -qq --no-install-recommends -t sidetest gcc wine32:i386" "$STANDIN/calls"
check "mid-sync: two installs in all" [ "$(calls install)" = 2 ]

# A passing fault: two failed updates, then a good one; one plain install.
scenario; echo 2 > "$STANDIN/update-failures"
run_install
check "retry: succeeds" [ "$(cat "$WORK/rc")" = 0 ]
check "retry: third update succeeded, no failure line" '[ "$(calls update)" = 3 ] && ! grep -q "going on" "$WORK/err"'
check "retry: one install, without a suite" '[ "$(calls install)" = 1 ] && ! grep -q -- " -t " "$STANDIN/calls"'

# Update fails and a needed package has no candidate: stop before installing, with apt's text.
scenario; echo always > "$STANDIN/update-failures"; echo 'wine32:i386' > "$STANDIN/no-candidate"
run_install
check "missing index: fails" [ "$(cat "$WORK/rc")" != 0 ]
check "missing index: nothing installed" [ "$(calls install)" = 0 ]
check "missing index: apt's reason shown" grep -q 'Mirror sync in progress' "$WORK/err"

# Neither install resolves: fail with apt's own reason.
scenario; touch "$STANDIN/plain-install-fails" "$STANDIN/base-install-fails"
run_install
check "no resolution: fails" [ "$(cat "$WORK/rc")" != 0 ]
check "no resolution: apt's reason shown" grep -q 'held broken packages' "$WORK/err"

# Everything installed: quiet, and apt is not asked at all.
scenario; printf 'gcc\nwine32:i386\n' > "$STANDIN/installed"
run_install
check "installed: succeeds quietly" '[ "$(cat "$WORK/rc")" = 0 ] && [ ! -s "$WORK/err" ] && [ ! -s "$WORK/out" ]'
check "installed: apt not called" [ ! -s "$STANDIN/calls" ]

# 32-bit programs by emulation: stand-ins for Wine's 32-bit loader (runs natively, or once
# an enabled qemu-i386 entry is registered), for mount, and for the kernel's binfmt_misc
# files (a folder whose "register" makes an entry, as the kernel does).
LOADERS="$WORK/loaders"; BINFMT="$WORK/binfmt"; QEMU="$WORK/qemu-i386"; OURS="$WORK/built/qemu-i386"
mkdir -p "$LOADERS"
cat > "$LOADERS/wine" <<SH
#!/bin/sh
[ -e "$STANDIN/broken-emulator" ] && exit 1
if [ -e "$STANDIN/native" ] || grep -qx enabled "$BINFMT/qemu-i386" 2>/dev/null; then echo wine-8.0; exit 0; fi
echo "cannot execute binary file: Exec format error" >&2; exit 126
SH
cat > "$WORK/bin/mount" <<'SH'
#!/bin/sh
echo "mount $*" >> "$STANDIN/calls"
[ -e "$STANDIN/mount-refused" ] && exit 32
touch "$4/register"
SH
export STANDIN_QEMU="$QEMU"
chmod +x "$LOADERS/wine" "$WORK/bin/mount"

run_emulation() {  # [VAR=value...]
  (
    PATH="$WORK/bin:$PATH"
    for a in "$@"; do export "$a"; done
    export VANTREL_WINE_LOADERS="$LOADERS" VANTREL_BINFMT_DIR="$BINFMT" VANTREL_QEMU_I386="$QEMU" \
      VANTREL_QEMU_BUILT="$OURS" VANTREL_FILESYSTEMS="$STANDIN/filesystems" OS_RELEASE_FILE="$WORK/os-release"
    # shellcheck source=/dev/null
    source "$ROOT/scripts/setup.sh"
    binfmt_write() {
      [ -e "$STANDIN/register-refused" ] && return 1
      case "$1" in
        */register) echo "$2" > "$STANDIN/registered"
                    printf 'enabled\ninterpreter %s\nflags: F\n' "$(echo "$2" | cut -d: -f7)" > "$BINFMT/$(echo "$2" | cut -d: -f2)" ;;
        *) [ "$2" = -1 ] && rm -f "$1" ;;
      esac
    }
    # Building our qemu-i386 (Debian's source and a patch) stands in as a program that
    # appears, or as a failure.
    build_qemu_i386() {
      local id stamp="$(dirname "$OURS")/build.sha256"
      id=$(cat "$STANDIN/build-id" 2>/dev/null || echo 1)
      [ -x "$OURS" ] && [ "$(cat "$stamp")" = "$id" ] && return 0
      echo "build qemu-i386" >> "$STANDIN/calls"
      [ -e "$STANDIN/build-fails" ] && return 1
      mkdir -p "$(dirname "$OURS")"; printf '#!/bin/sh\n' > "$OURS"; chmod +x "$OURS"; echo "$id" > "$stamp"
    }
    ensure_32bit_runs
  ) >"$WORK/out" 2>"$WORK/err"
  echo $? > "$WORK/rc"
}
machine() {  # a machine without IA32 emulation whose kernel has binfmt_misc, not mounted
  scenario; rm -rf "$BINFMT" "$QEMU" "$OURS"; mkdir -p "$BINFMT"
  printf 'nodev\tsysfs\nnodev\tbinfmt_misc\n' > "$STANDIN/filesystems"
}
ok_quiet() { [ "$(cat "$WORK/rc")" = 0 ] && [ ! -s "$WORK/err" ]; }
said() { [ "$(cat "$WORK/rc")" = 0 ] && grep -q "$1" "$WORK/err"; }

machine; touch "$STANDIN/native"
run_emulation
check "IA32 kernel: nothing installed, mounted or registered, quietly" 'ok_quiet && [ ! -s "$STANDIN/calls" ] && [ ! -e "$BINFMT/qemu-i386" ]'

machine
run_emulation
check "emulation: our qemu-i386 built, binfmt_misc mounted, no qemu-user" 'grep -qx "build qemu-i386" "$STANDIN/calls" && grep -qx "mount -t binfmt_misc binfmt_misc $BINFMT" "$STANDIN/calls" && ! grep -q "install.*qemu-user" "$STANDIN/calls"'
check "emulation: i386 ELF programs registered to our emulator" grep -qxF ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$OURS"':F' "$STANDIN/registered"
check "emulation: the last line says so" 'said "32-bit programs run by emulation" && tail -1 "$WORK/err" | grep -q "run by emulation: $OURS registered"'
: > "$STANDIN/calls"; rm "$STANDIN/registered"
run_emulation
check "emulation, again: quiet, nothing done twice" 'ok_quiet && [ ! -s "$STANDIN/calls" ] && [ ! -e "$STANDIN/registered" ]'
check "turned off: our registration taken back" run_emulation VANTREL_NO_EMULATION=1
check "turned off: said, and 32-bit programs fail again" 'said "turned off" && [ ! -e "$BINFMT/qemu-i386" ] && ! "$LOADERS/wine" 2>/dev/null'

machine; touch "$STANDIN/build-fails"; run_emulation
check "our build fails: Debian's qemu-user installed and registered, threads said to be left out" 'grep -q "^apt-get install -y -qq --no-install-recommends qemu-user" "$STANDIN/calls" && grep -q ":$QEMU:F\$" "$STANDIN/registered" && said "tests whose 32-bit programs run threads are left out"'
# An earlier set-up registered Debian's qemu-i386: ours takes its place once it builds.
rm "$STANDIN/build-fails"; rm "$STANDIN/registered"; run_emulation
check "Debian's registration replaced by ours" 'said "replaced by our new build" && grep -q ":$OURS:F\$" "$STANDIN/registered" && grep -qx "interpreter $OURS" "$BINFMT/qemu-i386"'
# Ours built anew (another patch): registered again, as the kernel holds the old program.
echo 2 > "$STANDIN/build-id"; rm "$STANDIN/registered"; run_emulation
check "our new build registered again" 'said "replaced by our new build" && grep -q ":$OURS:F\$" "$STANDIN/registered"'

machine; run_emulation VANTREL_NO_EMULATION=1
check "turned off on a fresh machine: nothing installed or mounted" 'ok_quiet && [ ! -s "$STANDIN/calls" ]'
machine; printf 'nodev\tsysfs\n' > "$STANDIN/filesystems"; run_emulation
check "no binfmt_misc: the reason, nothing installed" 'said "no binfmt_misc" && [ ! -s "$STANDIN/calls" ]'
machine; touch "$STANDIN/mount-refused"; run_emulation
check "mount refused: the reason, no registration" 'said "could not be mounted" && [ ! -e "$STANDIN/registered" ]'
machine; touch "$STANDIN/register-refused"; run_emulation
check "registration refused: the reason" said "refused the registration"
machine; touch "$STANDIN/broken-emulator"; run_emulation
check "loader fails under the emulator: registration taken back" 'said "registration taken back" && [ ! -e "$BINFMT/qemu-i386" ]'

[ "$failures" = 0 ]
