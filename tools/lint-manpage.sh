#!/bin/sh
# Lints a manual page: any warning fails. Uses groff when it is installed,
# else mandoc; exits 77 (skipped) when neither is.
set -u
page=${1:?usage: lint-manpage.sh PAGE}

if command -v groff >/dev/null 2>&1; then
  # -ww: every warning; -z: format but write nothing.
  messages=$(groff -man -ww -z "$page" 2>&1)
  status=$?
elif command -v mandoc >/dev/null 2>&1; then
  messages=$(mandoc -Tlint -Wwarning "$page" 2>&1)
  status=$?
else
  echo "neither groff nor mandoc is installed: $page not linted"
  exit 77
fi

if [ "$status" -ne 0 ] || [ -n "$messages" ]; then
  printf '%s\n' "$messages"
  echo "$page: not clean"
  exit 1
fi
echo "$page: clean"
