#!/bin/sh
# SPDX-License-Identifier: MIT
# The Windows score table under Wine with Unix symbolic links beside it that lead out of its
# folder, to a file of the player's or to nowhere: one folder per case, each made here with
# ln -s, played by the test program (score_links_test.cpp), then looked at from the Unix side:
# every link is still there as it was, and what it leads to is untouched or still not there.
#
#   score_links.sh WINE TEST_EXE
set -eu
wine=$1
test_exe=$2
prefix=${WINEPREFIX:-$HOME/.wine}
if [ -d "$prefix/drive_c" ]; then
  base=$(mktemp -d "$prefix/drive_c/tovalin-score-links-XXXXXX")
  windows_base="C:\\$(basename "$base")"
else
  base=$(mktemp -d /tmp/tovalin-score-links-XXXXXX)
  windows_base="Z:$(printf '%s' "$base" | tr / '\\')"
fi
trap 'rm -rf "$base"' EXIT
notes="the player's notes"
seeded='# tovalin scores 1
40	2026-01-01T10:00:00Z
25	2026-01-01T11:00:00Z'

# The name beside the table that is a link, and its target in outside/ ("notes.txt" is there);
# a replay's in the replays' folder beside the table.
cases='scores.tmp notes.txt
scores.tmp made-through-the-link
scores.lock made-through-the-link
scores.lock notes.txt
scores notes.txt
replays/kept.replay notes.txt
replays/kept.replay.tmp notes.txt
replays/kept.replay.tmp made-through-the-link'

n=0
echo "$cases" | while read -r link target; do
  n=$((n + 1))
  mkdir -p "$base/$n/place" "$base/$n/outside"
  printf '%s\n' "$notes" > "$base/$n/outside/notes.txt"
  [ "$link" = scores ] || printf '%s\n' "$seeded" > "$base/$n/place/scores"
  mkdir -p "$(dirname "$base/$n/place/$link")"
  ln -s "$base/$n/outside/$target" "$base/$n/place/$link"
  printf '%s\n' "$link" > "$base/$n/link"
done

TOVALIN_LINK_CASES=$windows_base "$wine" "$test_exe"

status=0
n=0
echo "$cases" | {
  while read -r link target; do
    n=$((n + 1))
    fail() { echo "score links: $link -> $target: $*"; status=1; }
    [ -L "$base/$n/place/$link" ] || fail "the link is gone"
    [ "$(readlink "$base/$n/place/$link")" = "$base/$n/outside/$target" ] || fail "the link changed"
    [ "$(ls "$base/$n/outside")" = notes.txt ] || fail "outside/ holds $(ls "$base/$n/outside")"
    [ "$(cat "$base/$n/outside/notes.txt")" = "$notes" ] || fail "the notes changed"
  done
  [ $status -eq 0 ] && echo "score links: $n cases, every link and what it leads to left alone"
  exit $status
}
