#!/bin/sh
# Builds the Debian package and checks it and what it installs:
# - lintian finds no error, no warning and no informational tag (the
#   hardening tags, BIND_NOW and fortified calls, are informational), save
#   those that the package overrides with its reasons;
# - its version is the one of the changelog's latest entry, and dpkg-shlibdeps
#   gave it its Depends;
# - every program has a stack protector (lintian does not look);
# - unpacked into a scratch root with dpkg -x, its briskout extracts
#   examples/DEMO.QXF to files byte-identical to examples/demo/, man -l
#   shows its manual page (docs/man/briskout.1, gzipped), and its bash
#   completion passes the completion tests.
# The same checks, less lintian, are run on a `cmake --install` into a
# scratch prefix.
#
#   tools/check-package.sh [BUILD_DIR]
#
# BUILD_DIR is a configured build tree (such as build/default); without it a
# fresh release build is made in a temporary directory, without the tests
# and with GoogleTest and Google Benchmark hidden from CMake, as a
# distribution would build it.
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
command -v dpkg-shlibdeps >/dev/null 2>&1 || missing="$missing dpkg-dev"
command -v man >/dev/null 2>&1 || missing="$missing man-db"
command -v lintian >/dev/null 2>&1 || missing="$missing lintian"
command -v readelf >/dev/null 2>&1 || missing="$missing binutils"
command -v bash >/dev/null 2>&1 || missing="$missing bash"
if [ -n "$missing" ]; then
  command -v apt-get >/dev/null 2>&1 || fail "missing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  # shellcheck disable=SC2086  # one word per package
  apt-get update && apt-get install -y --no-install-recommends $missing
fi

if [ $# -ge 1 ]; then
  build=$(cd "$1" && pwd)
  # Again, so that a dpkg-shlibdeps installed just now is found.
  cmake "$build" >/dev/null
else
  build=$scratch/build
  cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >/dev/null
fi
cmake --build "$build" -j 4 >/dev/null

# Checks the programs, manual pages and completion installed under ROOT
# (a prefix): the demo archive is extracted byte for byte, man -l shows each
# page, and the completion tests pass on the installed scripts.
check_installed() {
  label=$1
  root=$2
  program=$root/bin/briskout
  page=$root/share/man/man1/briskout.1.gz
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

  qxf=
  if [ -e "$root/bin/qxf" ]; then
    qxf=$root/bin/qxf
    qxf_page=$root/share/man/man1/qxf.1.gz
    [ -f "$qxf_page" ] || fail "$label: no manual page at $qxf_page"
    mkdir -p "$work/qxf-out"
    "$qxf" extract -q -C "$work/qxf-out" "$work/DEMO.QXF" </dev/null ||
      fail "$label: qxf extract failed"
    diff -r "$source_dir/examples/demo" "$work/qxf-out" >/dev/null ||
      fail "$label: the files that qxf extracted differ from examples/demo/"
    # The schema of --json, where the manual page says it is.
    schema=$root/share/qxf/qxf-json.schema.json
    cmp -s "$source_dir/docs/qxf-json.schema.json" "$schema" || fail "$label: no JSON schema at $schema"
    manual=$(MANPAGER=cat MANWIDTH=80 man -l "$qxf_page") || fail "$label: man -l $qxf_page failed"
    case $manual in
      *"EXIT STATUS"*EXAMPLES*) ;;
      *) fail "$label: man -l $qxf_page does not show the manual page" ;;
    esac
  fi

  completions=$root/share/bash-completion/completions
  [ -z "$qxf" ] || [ -f "$completions/qxf" ] || fail "$label: no completion at $completions/qxf"
  bash "$source_dir/tests/completion/run" "$completions" ${qxf:+"$qxf"} >"$work/completion.log" 2>&1 ||
    fail "$label: the completion in $completions fails its tests:
$(grep -v '^ok' "$work/completion.log")"
  echo "check-package: $label: demo archive extracted byte for byte; man -l shows the page; completion works"
}

# From source: cmake --install into a prefix.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check_installed install "$scratch/prefix"

# As a package: cpack -G DEB, unpacked with dpkg -x.
(cd "$build" && cpack -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1) ||
  fail "cpack -G DEB failed:
$(cat "$scratch/cpack.log")"
set -- "$scratch"/package/briskout_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "cpack made no single briskout_*.deb"
package=$1
echo "check-package: built $(basename "$package")"
dpkg-deb --field "$package" Package Version Maintainer Section Depends && echo

version=$(dpkg-deb --field "$package" Version)
changelog_version=$(sed -n '1s/^briskout (\([^)]*\)).*/\1/p' "$source_dir/packaging/changelog")
[ "$version" = "$changelog_version" ] ||
  fail "the package is version $version, the changelog's latest entry $changelog_version"
[ -n "$(dpkg-deb --field "$package" Depends)" ] || fail "the package has no Depends (dpkg-shlibdeps)"

dpkg -x "$package" "$scratch/root"
for program in "$scratch"/root/usr/bin/*; do
  readelf -W --dyn-syms "$program" | grep -q ' __stack_chk_fail' ||
    fail "$(basename "$program") is built without a stack protector"
done
check_installed package "$scratch/root/usr"

# Every tag is shown, overridden (O:) and pedantic (P:) ones too; an error
# (E:), a warning (W:) or an informational tag (I:) fails. lintian, as root,
# says that root is not recommended: that line is dropped.
lintian --display-info --pedantic --show-overrides --fail-on none "$package" \
  >"$scratch/lintian.log" 2>&1 || fail "lintian could not check the package:
$(cat "$scratch/lintian.log")"
grep -v 'running with root privileges' "$scratch/lintian.log" || true
grep -q '^[EWI]: ' "$scratch/lintian.log" && fail "lintian: errors, warnings or informational tags (above)"
echo "check-package: lintian: no error, warning or informational tag"
