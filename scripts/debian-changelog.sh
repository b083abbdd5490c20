#!/bin/sh
# SPDX-License-Identifier: MIT
# Writes CHANGELOG.md in Debian's changelog format, to OUT or to standard output.
#
#   debian-changelog.sh CHANGELOG.md PACKAGE "NAME <EMAIL>" "DATE" [OUT]
#
# Each "## VERSION (YYYY-MM-DD)" heading becomes an entry for unstable on that day; a heading
# "## VERSION (unreleased)" one for UNRELEASED on DATE (RFC 2822, the build's own date). Each
# "- " item becomes a "  * " item, wrapped to 78 columns, with the Markdown backticks dropped.
set -eu
[ $# -eq 4 ] || [ $# -eq 5 ] || { echo "usage: $0 CHANGELOG.md PACKAGE MAINTAINER DATE [OUT]" >&2; exit 2; }
[ $# -eq 4 ] || exec > "$5"
awk -v package="$2" -v maintainer="$3" -v unreleased_date="$4" '
function flush_item(   n, words, i, line, prefix) {
  if (item == "") return
  gsub(/`/, "", item)
  n = split(item, words, " ")
  line = "  *"
  for (i = 1; i <= n; i++) {
    if (length(line) + 1 + length(words[i]) > 78 && line !~ /^ *\*?$/) {
      print line
      line = "   "
    }
    line = line " " words[i]
  }
  print line
  item = ""
}
function close_entry() {
  if (!open) return
  flush_item()
  print ""
  print " -- " maintainer "  " date
  open = 0
}
function rfc2822(day,   cmd, out) {
  cmd = "date -u -R -d " day
  cmd | getline out
  close(cmd)
  if (out == "") { print "debian-changelog: bad date " day > "/dev/stderr"; exit 1 }
  return out
}
/^## / {
  close_entry()
  if (!match($0, /^## [0-9][0-9A-Za-z.+~-]* \((unreleased|[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\)$/)) {
    print "debian-changelog: cannot read the heading: " $0 > "/dev/stderr"; exit 1
  }
  version = $2
  when = $3; gsub(/[()]/, "", when)
  if (when == "unreleased") { dist = "UNRELEASED"; date = unreleased_date }
  else { dist = "unstable"; date = rfc2822(when) }
  if (entries++) print ""
  print package " (" version ") " dist "; urgency=medium"
  print ""
  open = 1
  next
}
open && /^- / { flush_item(); item = substr($0, 3); next }
open && /^  +[^ ]/ && item != "" { sub(/^ +/, ""); item = item " " $0; next }
open && /^$/ { flush_item(); next }
END {
  close_entry()
  if (!entries) { print "debian-changelog: no entries" > "/dev/stderr"; exit 1 }
}
' "$1"
