#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What make dist left in BUILD_DIR: the four release files, SHA256SUMS over them that
# sha256sum -c accepts, and in each archive the files a user of it needs.
#
#   check.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
version=$(sed -n 's/^project(tovalin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
fail() { echo "dist: $*"; exit 1; }
name=tovalin-$version
deb=tovalin_${version}_$(dpkg --print-architecture).deb

files=("$name.tar.gz" "$name-windows-x86_64.zip" "$name-web.zip" "$deb")
for f in "${files[@]}" SHA256SUMS; do
  [ -s "$build/$f" ] || fail "no $f in $build"
done
listed=$(awk '{ print $2 }' "$build/SHA256SUMS" | sort)
[ "$listed" = "$(printf '%s\n' "${files[@]}" | sort)" ] || fail "SHA256SUMS lists: $listed"
(cd "$build" && sha256sum --quiet -c SHA256SUMS) || fail "sha256sum -c fails"

# The source archive: one folder named for the version, with the licence and the build.
tar -tzf "$build/$name.tar.gz" > "$build/dist-tar.txt"
! grep -v "^$name/" "$build/dist-tar.txt" || fail "files outside $name/ in the source archive"
for f in LICENSE CMakeLists.txt Makefile CHANGELOG.md scripts/deps.sh; do
  grep -qx "$name/$f" "$build/dist-tar.txt" || fail "the source archive lacks $f"
done
has() {  # ZIP FILE...
  local zip=$1 listing; shift
  listing=$(unzip -Z1 "$build/$zip")
  for f; do grep -qx "$f" <<< "$listing" || fail "$zip lacks $f"; done
}
w=$name-windows-x86_64
has "$w.zip" "$w/tovalin.exe" "$w/README.md" "$w/LICENSE" "$w/licenses/mingw-w64.txt" \
  "$w/licenses/gcc-runtime.txt"
# The static program holds the MinGW-w64 runtime and winpthreads: their licences must be there.
runtime=$(unzip -p "$build/$w.zip" "$w/licenses/*.txt")
for part in mingw-w64-crt/ mingw-w64-libraries/winpthreads/; do
  grep -q "^Files: $part" <<< "$runtime" || fail "no licence for $part in $w.zip"
done
grep -q 'GCC RUNTIME LIBRARY EXCEPTION' <<< "$runtime" || fail "no licence for GCC's runtime"
w=$name-web
has "$w.zip" "$w/index.html" "$w/sw.js" "$w/manifest.json" "$w/tovalin.svg" "$w/tovalin.js" \
  "$w/tovalin.wasm" "$w/tovalin.wasm.gz" "$w/xterm.js" "$w/xterm.js.gz" "$w/xterm.css" \
  "$w/addon-webgl.js" "$w/xterm.js-LICENSE" "$w/LICENSE"
echo "dist: ${files[*]} and SHA256SUMS checked"
