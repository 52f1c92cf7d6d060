#!/bin/sh
# install_test.sh BUILD_DIR - make install's layout works on its own: xlat in PREFIX/bin finds the
# filters in PREFIX/lib/xlat (no XLAT_FILTER_PATH), converts, and the man page is in place.
set -e
build=$1
prefix=$(mktemp -d "${TMPDIR:-/tmp}/xlat-install-XXXXXX")
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
test -x "$prefix/bin/xlat"
test -f "$prefix/share/man/man1/xlat.1"
test -f "$prefix/lib/xlat/librtf_import.so"
printf '{\\rtf1\\ansi\\pard Installed and working.\\par}' > "$prefix/in.rtf"
env -u XLAT_FILTER_PATH "$prefix/bin/xlat" convert "$prefix/in.rtf" "$prefix/out.txt"
grep -q "Installed and working." "$prefix/out.txt"
env -u XLAT_FILTER_PATH "$prefix/bin/xlat" list | grep -q wordperfect6_import
