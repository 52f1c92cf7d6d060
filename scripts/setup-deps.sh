#!/bin/sh
# setup-deps.sh - installs the Debian packages a step needs when they are missing.
#   scripts/setup-deps.sh build|test|windows|fuzz|abi32|all
# Runs apt-get only when a package is missing; needs root (or sudo) then.
set -e

build_pkgs="cmake make g++ googletest python3"
abi32_pkgs="g++-multilib"
test_pkgs="parallel libwpd-tools wp2latex libwpg-tools unrtf python3 libreoffice-writer-nogui python3-pil netpbm imagemagick antiword python3-olefile wv libgsf-bin time pandoc libwps-tools groff-base latex2rtf"
fuzz_pkgs="clang libclang-rt-14-dev"
windows_pkgs="g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine wine32 wine64"

case "${1:-build}" in
  build) want="$build_pkgs" ;;
  test) want="$build_pkgs $test_pkgs" ;;
  fuzz) want="$build_pkgs $fuzz_pkgs" ;;
  windows) want="$build_pkgs $windows_pkgs" ;;
  abi32) want="$build_pkgs $test_pkgs $abi32_pkgs" ;;
  all) want="$build_pkgs $test_pkgs $fuzz_pkgs $windows_pkgs $abi32_pkgs" ;;
  *) echo "usage: $0 build|test|windows|fuzz|abi32|all" >&2; exit 2 ;;
esac

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# apt-get waits for another apt or dpkg run that holds the lock instead of failing.
apt_install() {
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get -o DPkg::Lock::Timeout=600 update -q >/dev/null
  $sudo apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "$@" >/dev/null
}

missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "setup: installing$missing" >&2
  case "$missing" in
    *wine32*) $sudo dpkg --add-architecture i386 ;;
  esac
  # shellcheck disable=SC2086  # one word per package
  apt_install $missing
fi

# Only the 32-bit build (-m32) needs to run i386 programs. A kernel that cannot run them itself
# needs qemu-user registered for them (binfmt_misc); those tests then run under emulation.
case "${1:-build}" in abi32 | all) ;; *) exit 0 ;; esac
probe_dir="${TMPDIR:-/tmp}/xlat-i386-probe-$$"
mkdir -p "$probe_dir"
trap 'rm -rf "$probe_dir"' EXIT
printf 'int main(void) { return 0; }\n' >"$probe_dir/probe.c"
if gcc -m32 "$probe_dir/probe.c" -o "$probe_dir/probe" 2>/dev/null && ! "$probe_dir/probe" 2>/dev/null; then
  echo "setup: this kernel does not run 32-bit programs; installing qemu-user-binfmt" >&2
  apt_install qemu-user qemu-user-binfmt || apt_install qemu-user
  if ! "$probe_dir/probe" 2>/dev/null; then
    # Without a service manager nothing registers the emulator: do it by hand, as root.
    binfmt=/proc/sys/fs/binfmt_misc
    [ -e "$binfmt/register" ] || $sudo mount -t binfmt_misc binfmt_misc "$binfmt" || true
    [ -e "$binfmt/qemu-i386" ] && echo 1 | $sudo tee "$binfmt/qemu-i386" >/dev/null
    [ -e "$binfmt/qemu-i386" ] || printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:/usr/bin/qemu-i386:F' |
      $sudo tee "$binfmt/register" >/dev/null || true
  fi
  "$probe_dir/probe" 2>/dev/null ||
    { echo "setup: 32-bit programs still do not run (register qemu-i386 with binfmt_misc)" >&2; exit 1; }
fi
exit 0
