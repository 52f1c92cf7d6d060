#!/bin/sh
# windows-check.sh - checks a Windows build: every filter DLL exports exactly its entry point and,
# like xlat.exe, imports only system DLLs; then xlat.exe converts under Wine and its output must be
# byte for byte the native build's.
#   scripts/windows-check.sh WINDOWS_BUILD NATIVE_BUILD [--no-wine]
# The build's flavour (i686, the shipped one, or the x86-64 test build) picks objdump and Wine:
# a 32-bit prefix under wine for i686, a 64-bit one under wine64 for x86-64. One prefix per build
# folder (WINDOWS_BUILD/wineprefix), created on the first run. WINE_TIMEOUT (seconds, default 900)
# bounds each Wine program start.
# WINE_SHARED_PREFIX=FOLDER: the i686 programs run in that existing 64-bit prefix (Wine runs 32-bit
# programs in a 64-bit prefix too, with its native server), so no 32-bit prefix is made, which costs
# minutes where the 32-bit Wine is emulated. WINE_QUICK=1: under Wine only the transport round trip
# and the RTF sample into plain text (each program start of an emulated Wine costs a minute).
set -u
win=$(cd "${1:?usage: $0 WINDOWS_BUILD NATIVE_BUILD}" && pwd)
native=$(cd "${2:?usage: $0 WINDOWS_BUILD NATIVE_BUILD}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
wine_timeout=${WINE_TIMEOUT:-900}
failures=0
fail() { echo "windows: FAIL: $*" >&2; failures=$((failures + 1)); }

if file "$win/bin/xlat.exe" 2>/dev/null | grep -q 'PE32+'; then
  flavour=x86-64
  objdump=${OBJDUMP:-x86_64-w64-mingw32-objdump}
  wine=/usr/lib/wine/wine64
  wineserver=/usr/lib/wine/wineserver64
  winearch=win64
else
  flavour=i686
  objdump=${OBJDUMP:-i686-w64-mingw32-objdump}
  wine=wine
  wineserver=wineserver
  winearch=win32
fi
prefix="$win/wineprefix"
if [ "$flavour" = i686 ] && [ -n "${WINE_SHARED_PREFIX:-}" ]; then
  if [ -f "$WINE_SHARED_PREFIX/system.reg" ]; then
    prefix=$(cd "$WINE_SHARED_PREFIX" && pwd)
    wineserver=/usr/lib/wine/wineserver64
    winearch=win64
  else
    echo "windows: $WINE_SHARED_PREFIX is no Wine prefix; making a 32-bit one" >&2
  fi
fi
quick=${WINE_QUICK:-0}
echo "windows: checking the $flavour build in $win"

# ---- the files: exports and imports -------------------------------------------------------------
system_dlls=" KERNEL32.DLL MSVCRT.DLL USER32.DLL ADVAPI32.DLL GDI32.DLL SHELL32.DLL OLE32.DLL OLEAUT32.DLL \
COMDLG32.DLL COMCTL32.DLL VERSION.DLL WINMM.DLL WS2_32.DLL MPR.DLL RPCRT4.DLL "

check_imports() {  # FILE
  for dll in $("$objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z'); do
    case "$system_dlls" in
      *" $dll "*) ;;
      *) fail "$(basename "$1") needs $dll, not a system DLL (is the runtime linked statically?)" ;;
    esac
  done
}

dlls=0
for dll in "$win"/lib/*.dll; do
  [ -e "$dll" ] || { fail "no DLLs in $win/lib"; break; }
  dlls=$((dlls + 1))
  exports=$("$objdump" -p "$dll" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p')
  case "$exports" in
    XlatDrvrInitFr | XlatDrvrInitTo) ;;
    *) fail "$(basename "$dll") exports [$(echo $exports)], not exactly its entry point" ;;
  esac
  check_imports "$dll"
done
for exe in "$win"/bin/*.exe; do
  [ -e "$exe" ] && check_imports "$exe"
done
# Every deliverable of the native build is cross-built.
# (the list's heading and its closing legend are not filters: only lines naming a kind count)
for name in $("$native/bin/xlat" list 2>/dev/null |
              awk '$2 ~ /^(import|export|decoder|encoder|picture-import|picture-export)$/ {print $1}'); do
  [ -f "$win/lib/$name.dll" ] || fail "$name is built natively but not for Windows"
done
echo "windows: $dlls DLLs each export exactly their entry point; DLLs and programs import only system DLLs"

# ---- under Wine ---------------------------------------------------------------------------------
if [ "${3:-}" = "--no-wine" ]; then
  exit $((failures != 0))
fi
if ! command -v "$wine" >/dev/null 2>&1; then
  if [ -n "${CI:-}" ]; then
    fail "$wine is not installed (scripts/setup-deps.sh windows)"
    exit 1
  fi
  echo "windows: SKIPPED the Wine smoke test: $wine is not installed (scripts/setup-deps.sh windows)" >&2
  exit $((failures != 0))
fi
if grep -qs '^enabled' /proc/sys/fs/binfmt_misc/qemu-i386; then
  # 32-bit programs run under qemu-user here; Wine's fixed mappings need the whole 32-bit space.
  export QEMU_RESERVED_VA="${QEMU_RESERVED_VA:-0xffff0000}"
fi
export WINEPREFIX="$prefix" WINEARCH=$winearch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINESERVER=$wineserver
unset DISPLAY WAYLAND_DISPLAY XLAT_FILTER_PATH
stop_wine() { timeout 120 "$wineserver" -k >/dev/null 2>&1; }
trap stop_wine EXIT

# One persistent server for the whole check: a server that starts anew starts Wine's services anew
# too, which under emulation costs minutes per program. It needs the prefix folder to exist.
start=$(date +%s)
# The server puts itself in the background once it listens: a program started before that would
# start a second server for the same prefix, and one of them is killed.
mkdir -p "$WINEPREFIX"
timeout 120 "$wineserver" -p </dev/null >/dev/null 2>&1
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  timeout "$wine_timeout" "$wine" wineboot </dev/null >"$win/wineboot.log" 2>&1
  # The persistent server writes the registry after wineboot has returned.
  waited=0
  while [ ! -f "$WINEPREFIX/system.reg" ] && [ "$waited" -lt 60 ]; do
    sleep 1
    waited=$((waited + 1))
  done
  [ -f "$WINEPREFIX/system.reg" ] || { fail "the Wine prefix was not created (see $win/wineboot.log)"; exit 1; }
  echo "windows: Wine prefix created in $(($(date +%s) - start)) s"
fi

work="$win/smoke"
rm -rf "$work"
mkdir -p "$work/native" "$work/wine"
# Runs one xlat command in both builds, from inside each output folder, with relative names.
both() {  # OUTPUT ARGS...
  out=$1
  shift
  # Exit 3 (converted, with a loss it reports) is a finished conversion; Wine must end the same way.
  (cd "$work/native" && "$native/bin/xlat" "$@" </dev/null >/dev/null 2>"$work/native/$out.err")
  native_code=$?
  [ "$native_code" -eq 0 ] || [ "$native_code" -eq 3 ] ||
    fail "native xlat $* (exit $native_code): $(cat "$work/native/$out.err")"
  # A run killed from outside (SIGKILL, 137: here the first program of a session at times) says
  # nothing about the program and is made once more.
  for try in 1 2; do
    (cd "$work/wine" && timeout "$wine_timeout" "$wine" "$win/bin/xlat.exe" "$@" </dev/null >/dev/null 2>"$work/wine/$out.err")
    code=$?
    [ "$code" -eq 137 ] && [ "$try" = 1 ] || break
    echo "windows: xlat.exe $* was killed from outside; running it again" >&2
  done
  [ "$code" -eq "$native_code" ] ||
    fail "xlat.exe $* under Wine (exit $code, native $native_code): $(cat "$work/wine/$out.err")"
  if cmp -s "$work/native/$out" "$work/wine/$out"; then
    echo "windows: xlat.exe $*: identical to the native build"
  else
    fail "xlat.exe $*: $out differs from the native build's"
  fi
}
cp "$src/samples/letter.txt" "$work/native/letter.txt"
cp "$src/samples/letter.txt" "$work/wine/letter.txt"
# The filters are found in ../lib beside xlat.exe, without XLAT_FILTER_PATH.
both letter.t7 convert --to transport7_encode letter.txt letter.t7
both letter.back convert --from transport7_decode letter.t7 letter.back
cmp -s "$work/wine/letter.back" "$src/samples/letter.txt" || fail "the transport round trip under Wine changed the letter"
# Every import filter reads its sample (scripts/windows-samples.txt) into plain text and RTF;
# every export filter writes the RTF sample.
samples="$src/scripts/windows-samples.txt"
n=0
for name in $("$native/bin/xlat" list | awk '$2 == "import" || $2 == "picture-import" {print $1}'); do
  [ "$quick" = 1 ] && [ "$name" != rtf_import ] && continue
  sample=$(awk -v f="$name" '$1 == f {print $2; exit}' "$samples")
  # (echo joins the words: the blanked fields leave spaces, which are not an empty list)
  exports=$(echo $(awk -v f="$name" '$1 == f {$1 = ""; $2 = ""; print; exit}' "$samples"))
  [ -n "$sample" ] || { fail "$name has no sample in scripts/windows-samples.txt"; continue; }
  if [ "$sample" = "-" ]; then
    echo "windows: $name has no real sample to convert (scripts/windows-samples.txt)"
    continue
  fi
  [ -f "$win/lib/$name.dll" ] || continue
  n=$((n + 1))
  base=$(basename "$sample")
  cp "$src/$sample" "$work/native/$n.$base"
  cp "$src/$sample" "$work/wine/$n.$base"
  [ "$quick" = 1 ] && exports=plain_text_export
  for to in ${exports:-plain_text_export rtf_export}; do
    both "$n.$base.$to" convert --from "$name" --to "$to" "$n.$base" "$n.$base.$to"
  done
done
rtf_sample=$(awk '$1 == "rtf_import" {print $2; exit}' "$samples")
cp "$src/$rtf_sample" "$work/native/export.rtf"
cp "$src/$rtf_sample" "$work/wine/export.rtf"
for name in $("$native/bin/xlat" list | awk '$2 == "export" {print $1}'); do
  [ "$quick" = 1 ] && continue
  [ -f "$win/lib/$name.dll" ] || continue
  both "export.$name" convert --from rtf_import --to "$name" export.rtf "export.$name"
done

# Companion files (the .ATR and .CTL files some writers put beside their output) as the POSIX
# build keeps them: written beside and moved into place only on success, never through a hard
# link, never over the input, and an input that is the output refused.
if [ "$quick" != 1 ] && [ -f "$win/lib/text_attribute_export.dll" ] && [ -f "$win/lib/jwp_multifile_export.dll" ]; then
  cw="$work/companions"
  mkdir -p "$cw"
  wine_xlat() {  # ARGS...: the exit status of xlat.exe under Wine, run in $cw
    (cd "$cw" && timeout "$wine_timeout" "$wine" "$win/bin/xlat.exe" "$@" </dev/null >/dev/null 2>>"$cw/err")
  }
  expect() {  # WHAT WANT GOT
    [ "$2" = "$3" ] && echo "windows: companions: $1" || fail "companions: $1 (exit $3, want $2): $(tail -2 "$cw/err")"
  }
  printf '{\\rtf1\\ansi\\pard Hello {\\b bold} world\\par}' >"$cw/in.rtf"
  printf 'garbage' >"$cw/bad.rtf"
  wine_xlat convert --from rtf_import --to text_attribute_export in.rtf out.txt
  expect "a conversion writes its companion" 0 $?
  cp "$cw/out.ATR" "$cw/out.ATR.before"
  wine_xlat convert --from rtf_import --to text_attribute_export bad.rtf out.txt
  expect "a failed conversion is refused" 1 $?
  cmp -s "$cw/out.ATR" "$cw/out.ATR.before" || fail "companions: a failed conversion changed the old out.ATR"
  ls "$cw" | grep -q '\.partial$' && fail "companions: a partial companion was left behind"
  echo precious >"$cw/precious.dat"
  ln -f "$cw/precious.dat" "$cw/hl.ATR"
  wine_xlat convert --from rtf_import --to text_attribute_export in.rtf hl.txt
  expect "a companion that is a hard link is replaced" 0 $?
  [ "$(cat "$cw/precious.dat")" = precious ] || fail "companions: the file hard-linked to hl.ATR was written through"
  cp "$cw/in.rtf" "$cw/x.ATR"
  wine_xlat convert --from rtf_import --to text_attribute_export x.ATR x.txt
  expect "an input named as a companion is refused" 1 $?
  cmp -s "$cw/x.ATR" "$cw/in.rtf" || fail "companions: the input x.ATR was overwritten"
  wine_xlat convert --from rtf_import --to jwp_multifile_export in.rtf m.jwp
  expect "a writer of two companions" 0 $?
  cat "$cw/m.ATR" "$cw/m.CTL" >"$cw/m.before"
  wine_xlat convert --from rtf_import --to jwp_multifile_export bad.rtf m.jwp
  expect "its failed conversion is refused" 1 $?
  cat "$cw/m.ATR" "$cw/m.CTL" | cmp -s - "$cw/m.before" || fail "companions: a failed conversion changed m.ATR or m.CTL"
  echo outside >"$work/outside.dat"
  ln -sf ../outside.dat "$cw/ln.ATR"
  wine_xlat convert --from rtf_import --to text_attribute_export in.rtf ln.txt
  [ "$(cat "$work/outside.dat")" = outside ] || fail "companions: the file a companion link names was written through"
  cp "$cw/in.rtf" "$cw/s.rtf"
  wine_xlat convert --from rtf_import --to rtf_export s.rtf s.rtf
  expect "an input that is the output is refused" 1 $?
  cmp -s "$cw/s.rtf" "$cw/in.rtf" || fail "companions: the input that was the output changed"
  wine_xlat convert --from rtf_import --to rtf_export ./s.rtf S.RTF
  expect "an input that is the output by another spelling is refused" 1 $?
fi
echo "windows: Wine smoke test took $(($(date +%s) - start)) s"

# The launcher's own checks, when it has them.
# (not in the quick check: they make a prefix of their own)
if [ "$quick" != 1 ] && [ -f "$src/tests/launcher/wine_check.sh" ] && [ -f "$win/bin/setup_launcher.exe" ]; then
  stop_wine
  OBJDUMP=$objdump WINE=$wine WINESERVER=$wineserver WINEARCH=$winearch \
    bash "$src/tests/launcher/wine_check.sh" "$win" || fail "tests/launcher/wine_check.sh"
fi

[ "$failures" -eq 0 ] || { echo "windows: $failures failures" >&2; exit 1; }
if [ "$quick" = 1 ]; then
  echo "windows: all checks passed (quick: under Wine only the transport round trip and the RTF sample into plain text)"
else
  echo "windows: all checks passed"
fi
