#!/bin/sh
# SPDX-License-Identifier: MIT
# Lists every tracked source file whose first lines lack the licence tag, and fails if any does.
# The tag may follow a shebang, a doctype or an XML declaration, so the first three lines count.
# Data without room for a comment (JSON, pictures, fuzzer seeds) and LICENSE itself are left out.
#
#   scripts/check-spdx.sh        (from anywhere inside the git work tree)
set -eu
cd "$(git rev-parse --show-toplevel)"
tag='SPDX-License-Identifier: MIT'
missing=0
for f in $(git ls-files); do
  case "$f" in
    LICENSE | *.json | *.png | *.jpg | *.gz | fuzz/corpus/*) continue ;;
  esac
  [ -f "$f" ] || continue
  if ! head -n 3 "$f" | grep -q "$tag"; then
    echo "no licence tag: $f"
    missing=$((missing + 1))
  fi
done
if [ "$missing" -gt 0 ]; then
  echo "spdx: $missing file(s) lack '$tag' in their first lines"
  exit 1
fi
