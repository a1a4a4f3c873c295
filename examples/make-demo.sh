#!/bin/sh
# Remakes DEMO.QXF from the files in demo/ and the comment in
# DEMO-COMMENT.TXT, with qxfpack.
#
#   examples/make-demo.sh [QXFPACK]
#
# QXFPACK is the path of a built qxfpack; without it the tool is built in a
# temporary directory first. The files get their dates in a temporary copy,
# so the files in demo/ keep whatever dates they have. Dates are taken in
# UTC and come out the same wherever the script runs, so the archive is the
# same byte for byte every time.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
scratch=$(mktemp -d)
trap 'cd / && rm -rf "$scratch"' EXIT

if [ $# -ge 1 ]; then
  case $1 in
    /*) qxfpack=$1 ;;
    *) qxfpack=$(pwd)/$1 ;;
  esac
else
  cmake -S "$source_dir" -B "$scratch/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$scratch/build" --target qxfpack -j 4 >/dev/null
  qxfpack=$scratch/build/tools/qxfpack
fi

export TZ=UTC

# Each member: its method (s stored, z LZW), its name and its date, in the
# order of the archive.
members='
z README.TXT  2005-05-17 13:45:08
z HISTORY.TXT 1999-12-31 23:59:58
z ORDER.DOC   1992-05-17 13:45:08
z MANUAL.DOC  1991-03-04 09:30:00
s HELLO.BAS   1983-01-15 08:00:00
z GUESS.BAS   1984-11-02 19:12:34
z MAIN.C      1989-07-21 16:05:10
z UTIL.C      1989-07-20 11:42:00
s UTIL.H      1989-07-20 11:40:02
s INSTALL.BAT 1994-02-28 10:00:00
s LOGO.BMP    2001-09-10 14:20:00
z SAMPLES.DAT 2008-06-30 22:15:46
'

mkdir "$scratch/files"
cd "$scratch/files"
arguments=
for name in $(cd "$here/demo" && ls); do
  case $members in
    *" $name "*) ;;
    *) echo "make-demo.sh: demo/$name is not in the list of members" >&2; exit 1 ;;
  esac
done
while read -r method name day time; do
  [ -n "$method" ] || continue
  cp "$here/demo/$name" "$name"
  touch -d "$day $time" "$name"
  arguments="$arguments -$method $name"
done <<END
$members
END

# The listing prints the comment as it stands and ends it with a line end,
# so its lines end in CR LF, as every other line of the listing does, and
# its last line has no line end of its own.
awk 'NR > 1 { printf "\r\n" } { printf "%s", $0 }' "$here/DEMO-COMMENT.TXT" >../comment

# The names hold no blanks, so the list splits into one word per option and
# per name.
# shellcheck disable=SC2086
"$qxfpack" -c ../comment ../DEMO.QXF $arguments
mv "$scratch/DEMO.QXF" "$here/DEMO.QXF"
echo "wrote $here/DEMO.QXF"
