#!/bin/sh
# Builds the Debian package and checks what it installs: unpacked into a
# scratch root with dpkg -x, its briskout must extract examples/DEMO.QXF to
# files byte-identical to examples/demo/, and man -l must show its manual
# page (docs/man/briskout.1). The same checks are run on a `cmake --install`
# into a scratch prefix.
#
#   tools/check-package.sh [BUILD_DIR]
#
# BUILD_DIR is a configured build tree (such as build/default); without it a
# fresh release build is made in a temporary directory.
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'cd / && rm -rf "$scratch"' EXIT

fail() {
  echo "check-package: $*" >&2
  exit 1
}

missing=
command -v cpack >/dev/null 2>&1 || missing="$missing cmake"
command -v dpkg >/dev/null 2>&1 || missing="$missing dpkg"
command -v man >/dev/null 2>&1 || missing="$missing man-db"
if [ -n "$missing" ]; then
  command -v apt-get >/dev/null 2>&1 || fail "missing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  # shellcheck disable=SC2086  # one word per package
  apt-get update && apt-get install -y --no-install-recommends $missing
fi

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
else
  build=$scratch/build
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRISKOUT_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target briskout -j 4 >/dev/null

# Runs an installed briskout on the demo archive in a fresh directory and
# compares what it extracted with the files the archive was made from.
check_installed() {
  label=$1
  program=$2
  page=$3
  [ -x "$program" ] || fail "$label: no program at $program"
  [ -f "$page" ] || fail "$label: no manual page at $page"

  work=$scratch/run-$label
  mkdir -p "$work/out"
  cp "$source_dir/examples/DEMO.QXF" "$work/DEMO.QXF"
  # The dates of the archive are local time; UTC makes them checkable.
  output=$(cd "$work/out" && TZ=UTC "$program" '..\DEMO.QXF' </dev/null | tr -d '\r')
  expected=$(printf 'BRISKOUT 1.0  QXF archive extractor\n\nDecompressing ..\\DEMO.QXF')
  [ "$output" = "$expected" ] || fail "$label: unexpected output:
$output"
  diff -r "$source_dir/examples/demo" "$work/out" >/dev/null ||
    fail "$label: the extracted files differ from examples/demo/:
$(diff -rq "$source_dir/examples/demo" "$work/out")"
  stamp=$(TZ=UTC date -r "$work/out/README.TXT" '+%Y-%m-%d %H:%M:%S')
  [ "$stamp" = "2005-05-17 13:45:08" ] || fail "$label: README.TXT is dated $stamp"

  manual=$(MANPAGER=cat MANWIDTH=80 man -l "$page") || fail "$label: man -l $page failed"
  case $manual in
    *DIAGNOSTICS*"EXIT STATUS"*) ;;
    *) fail "$label: man -l $page does not show the manual page" ;;
  esac
  echo "check-package: $label: demo archive extracted byte for byte; man -l shows the page"
}

# From source: cmake --install into a prefix.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check_installed install "$scratch/prefix/bin/briskout" "$scratch/prefix/share/man/man1/briskout.1"

# As a package: cpack -G DEB, unpacked with dpkg -x.
(cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
  fail "cpack -G DEB failed:
$(cat "$scratch/cpack.log")"
set -- "$scratch"/package/briskout_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no single briskout_*.deb"
package=$1
echo "check-package: built $(basename "$package")"
dpkg-deb --field "$package" Package Version Section Depends
dpkg -x "$package" "$scratch/root"
check_installed package "$scratch/root/usr/bin/briskout" "$scratch/root/usr/share/man/man1/briskout.1"
