#!/bin/bash
# wine_check.sh - checks the Windows setup_launcher.exe: its imports, then its exit paths under Wine.
# Usage: tests/launcher/wine_check.sh BUILD_DIR   (the Windows build; exits non-zero on any failure)
# OBJDUMP, WINE, WINESERVER and WINEARCH pick the flavour (default: the i686 build under wine, win32).
set -u

build_dir=${1:?usage: wine_check.sh WINDOWS_BUILD_DIR}
bin=$build_dir/bin
launcher=$bin/setup_launcher.exe
probe=$bin/bootstg_probe.exe
objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
libraries=(MAPI32.DLL CTL3D32.DLL KERNEL32.DLL USER32.DLL ADVAPI32.DLL MSCOMSTF.DLL MSSHLSTF.DLL
           DAPI.DLL LIBXDS.DLL MPR.DLL RPCRT4.DLL MSDETSTF.DLL MSINSSTF.DLL MSUILSTF.DLL)
# Under an emulated i386 Wine each process start takes long; the second stage starts detached.
marker_wait=${LAUNCHER_MARKER_WAIT:-900}

passed=0
failed=0
started=$SECONDS
pass() { echo "PASS: $* [$((SECONDS - started))s]"; passed=$((passed + 1)); }
fail() { echo "FAIL: $* [$((SECONDS - started))s]"; failed=$((failed + 1)); }
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then pass "$1 ($3)"; else fail "$1: expected $2, got $3"; fi
}
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
  exit
}

for f in "$launcher" "$probe"; do
  [ -f "$f" ] || { echo "wine_check: $f not found (build the Windows targets first)"; fail "programs built"; finish; }
done

# --- The program file: a GUI-subsystem program that imports only the system libraries it needs.
headers=$("$objdump" -p "$launcher") || { fail "objdump -p $launcher"; finish; }
subsystem=$(sed -n 's/^Subsystem[[:space:]]*\([0-9a-f]*\).*/\1/p' <<<"$headers")
check "subsystem is Windows GUI" 00000002 "$subsystem"
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers" | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
check "imported libraries" "KERNEL32.DLL MSVCRT.DLL USER32.DLL " "$imports"

wine=${WINE:-wine}
wineserver=${WINESERVER:-wineserver}
winearch=${WINEARCH:-win32}
# --- A 32-bit Wine needs to run i386 programs. Where the kernel cannot, qemu-user runs them through binfmt_misc.
wine_loader=/usr/lib/wine/wine
[ "$winearch" = win64 ] && wine_loader=/usr/lib/wine/wine64
if ! "$wine_loader" --version >/dev/null 2>&1; then
  if [ -x /usr/bin/qemu-i386 ] && [ "$(id -u)" = 0 ]; then
    echo "wine_check: this kernel does not run i386 programs; running them through qemu-i386"
    [ -f /proc/sys/fs/binfmt_misc/register ] || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] ||
      printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' \
        >/proc/sys/fs/binfmt_misc/register
  fi
  "$wine_loader" --version >/dev/null 2>&1 || { fail "i386 Wine runs (install wine32, or qemu-user here)"; finish; }
fi
if grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386; then
  # qemu-user otherwise gives the guest too little address space for Wine's fixed mappings.
  export QEMU_RESERVED_VA=${QEMU_RESERVED_VA:-0xffff0000}
fi

# --- A fresh prefix of our own, no display (a message box then returns at once), no installers.
work=$(mktemp -d /tmp/launcher-wine.XXXXXX)
export WINEPREFIX=$work/prefix WINEARCH=$winearch WINESERVER=$wineserver WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY WINEPATH
mkdir -p "$WINEPREFIX"
cleanup() {
  timeout 120 "$wineserver" -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT
("$wineserver" -p </dev/null >/dev/null 2>&1 &)
"$wine" wineboot </dev/null >"$work/wineboot.log" 2>&1
# Wine stops waiting for the prefix set-up after some minutes, which an emulated Wine can exceed:
# wait here until no wineboot of this prefix is left.
wineboot_running() {
  local process
  for process in /proc/[0-9]*; do
    tr '\0' ' ' 2>/dev/null <"$process/cmdline" | grep -qi '[w]ineboot' || continue
    tr '\0' '\n' 2>/dev/null <"$process/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX" && return 0
  done
  return 1
}
waited=0
while wineboot_running && [ "$waited" -lt 2400 ]; do
  sleep 5
  waited=$((waited + 5))
done
system32=$WINEPREFIX/drive_c/windows/system32
[ -f "$system32/kernel32.dll" ] || { fail "prefix set up (see $work/wineboot.log)"; cat "$work/wineboot.log"; finish; }
echo "wine_check: fresh prefix ready after $((SECONDS - started))s"

# run_launcher FOLDER CURRENT_DIR [ARGS...]: runs FOLDER/setup_launcher.exe, prints its exit code.
# A run killed from outside (SIGKILL, 137) says nothing about the launcher and is made once more.
run_launcher() {
  local folder=$1 current=$2 code try
  shift 2
  for try in 1 2; do
    (cd "$current" && "$wine" "$folder/setup_launcher.exe" "$@" </dev/null >>"$work/launcher.log" 2>&1)
    code=$?
    [ "$code" -eq 137 ] || break
    echo "wine_check: the run was killed from outside; running it again" >&2
  done
  echo "$code"
}

# marker_value FILE KEY: the value of KEY=... in the probe's marker.
marker_value() { sed -n "s/^$2=//p" "$1" | tr -d '\r'; }

# wait_marker FILE: waits until the probe has written FILE.
wait_marker() {
  local waited=0
  while [ ! -f "$1" ] && [ "$waited" -lt "$marker_wait" ]; do
    sleep 2
    waited=$((waited + 2))
  done
  [ -f "$1" ]
}

# Libraries this Wine does not provide, in table order; the first decides the exit code.
missing=()
first_missing=0
for i in "${!libraries[@]}"; do
  if [ -z "$(find "$system32" "$WINEPREFIX/drive_c/windows" -maxdepth 1 -iname "${libraries[$i]}" -print -quit)" ]; then
    missing+=("${libraries[$i]}")
    [ "$first_missing" -ne 0 ] || first_missing=$((i + 1))
  fi
done
echo "wine_check: libraries Wine lacks: ${missing[*]:-(none)}"
[ "$first_missing" -ne 0 ] || { fail "this Wine lacks one of the libraries (nothing to test)"; finish; }

launcher_dir=$work/setup          # the launcher, later with stubs and BOOTSTG.BIN beside it
elsewhere=$work/elsewhere         # an unrelated current directory
planted=$work/planted             # a current directory with its own BOOTSTG.BIN
on_path=$work/on_path             # a PATH folder with its own BOOTSTG.BIN
mkdir -p "$launcher_dir" "$elsewhere" "$planted" "$on_path"
cp "$launcher" "$launcher_dir/setup_launcher.exe"

# 1. No stubs: the exit code names the first library Wine lacks.
check "no stubs: exit code names ${libraries[$((first_missing - 1))]}" $((first_missing + 1)) \
  "$(run_launcher "$launcher_dir" "$elsewhere")"

# 2. Stubs for the missing libraries and the probe as BOOTSTG.BIN beside the launcher: started.
for name in "${missing[@]}"; do : >"$launcher_dir/$name"; done
cp "$probe" "$launcher_dir/BOOTSTG.BIN"
marker=$launcher_dir/BOOTSTG.RAN
for args in "" "/q C:\\evil.exe BOOTSTG.BIN"; do
  rm -f "$marker"
  # shellcheck disable=SC2086  # the arguments are meant to split
  check "all found, BOOTSTG.BIN beside it, arguments '$args'" 0 "$(run_launcher "$launcher_dir" "$elsewhere" $args)"
  if wait_marker "$marker"; then
    pass "second stage ran"
    check "second-stage command line" "BOOTSTG.BIN" "$(marker_value "$marker" command)"
    check "start-up flags (STARTF_USESHOWWINDOW)" 1 "$(marker_value "$marker" flags)"
    check "show window (SW_SHOWMAXIMIZED)" 3 "$(marker_value "$marker" show)"
    check "priority class (NORMAL_PRIORITY_CLASS)" 0x20 "$(marker_value "$marker" priority)"
  else
    fail "second stage ran: no $marker after ${marker_wait}s"
  fi
done

# 3. Without BOOTSTG.BIN beside it: 16.
rm -f "$launcher_dir/BOOTSTG.BIN" "$marker"
check "BOOTSTG.BIN missing" 16 "$(run_launcher "$launcher_dir" "$elsewhere")"

# 4. A BOOTSTG.BIN in the current directory or on PATH, none beside the launcher: not started.
cp "$probe" "$planted/BOOTSTG.BIN"
cp "$probe" "$on_path/BOOTSTG.BIN"
export WINEPATH="Z:${on_path//\//\\}"  # Wine's drive Z: is the root folder
check "BOOTSTG.BIN only in the current directory and on PATH" 16 "$(run_launcher "$launcher_dir" "$planted")"
unset WINEPATH
sleep 5
for f in "$planted/BOOTSTG.RAN" "$on_path/BOOTSTG.RAN" "$marker"; do
  if [ -e "$f" ]; then fail "a planted BOOTSTG.BIN ran ($f)"; else pass "no $f"; fi
done

finish
