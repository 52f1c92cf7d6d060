#!/bin/sh
# setup-deps.sh - installs the Debian packages a step needs when they are missing.
#   scripts/setup-deps.sh build|test|windows|fuzz|all
# Runs apt-get only when a package is missing; needs root (or sudo) then.
set -e

build_pkgs="cmake make g++ g++-multilib googletest python3"
test_pkgs="libwpd-tools wp2latex libwpg-tools unrtf python3"
fuzz_pkgs="clang libclang-rt-14-dev"
windows_pkgs="g++-mingw-w64-i686 wine wine32"

case "${1:-build}" in
  build) want="$build_pkgs" ;;
  test) want="$build_pkgs $test_pkgs" ;;
  fuzz) want="$build_pkgs $fuzz_pkgs" ;;
  windows) want="$build_pkgs $windows_pkgs" ;;
  all) want="$build_pkgs $test_pkgs $fuzz_pkgs $windows_pkgs" ;;
  *) echo "usage: $0 build|test|windows|fuzz|all" >&2; exit 2 ;;
esac

missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "setup: installing$missing" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
case "$missing" in
  *wine32*) $sudo dpkg --add-architecture i386 ;;
esac
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q >/dev/null
$sudo apt-get install -y -q --no-install-recommends $missing >/dev/null
