#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release files, from the committed HEAD, in BUILD (default build/):
#   tovalin-VERSION.tar.gz                 the sources (git archive), in folder tovalin-VERSION/
#   tovalin-VERSION-windows-x86_64.zip     tovalin.exe, README, LICENSE, the licences of the
#                                          MinGW-w64 runtime and winpthreads (licenses/
#                                          mingw-w64.txt covers both) and GCC's runtime
#   tovalin-VERSION-web.zip                the page for any static host, xterm.js's licence beside
#   tovalin_VERSION_ARCH.deb               the Debian package
#   SHA256SUMS                             over the four
# and a distcheck: the source archive unpacked in a scratch folder, built, its unit tests run.
#
# With a clean tree the programs come from the usual build folders (build-win, build-web,
# build-deb; made or brought up to date here); with uncommitted changes it says so and builds
# them from the unpacked archive instead, so that every file is HEAD's.
#
#   dist.sh            everything
#   dist.sh --check    the source archive and the distcheck only
set -euo pipefail
cd "$(git rev-parse --show-toplevel)"
top=$PWD
build=$top/${BUILD:-build}
jobs=$(nproc 2> /dev/null || echo 2)
say() { echo "dist: $*"; }
fail() { echo "dist: $*" >&2; exit 1; }

only_check=no
[ "${1:-}" = --check ] && only_check=yes

version=$(git show HEAD:CMakeLists.txt | sed -n 's/^project(tovalin VERSION \([0-9.]*\).*/\1/p')
[ -n "$version" ] || fail "no version in HEAD's CMakeLists.txt"
name=tovalin-$version
# Every file's time is the commit's, so the same commit gives the same archives.
export SOURCE_DATE_EPOCH
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)

clean=yes
if ! git diff --quiet HEAD --; then
  clean=no
  say "the tree has uncommitted changes; they are left out: everything is built from HEAD"
fi

mkdir -p "$build"
tarball=$build/$name.tar.gz
git archive --format=tar.gz --prefix="$name/" -o "$tarball" HEAD
say "$(basename "$tarball")"

# The distcheck: the archive alone builds, and its unit tests pass.
scratch=$build/distcheck
rm -rf "$scratch"
mkdir -p "$scratch"
tar -xzf "$tarball" -C "$scratch"
[ -f "$scratch/$name/CMakeLists.txt" ] || fail "the archive has no $name/CMakeLists.txt"
(
  cd "$scratch/$name"
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVALIN_WERROR=ON \
    > "$scratch/configure.log" 2>&1 \
    || { cat "$scratch/configure.log"; exit 1; }
  cmake --build build -j "$jobs" --target tovalin tovalin_tests > "$scratch/build.log" 2>&1 \
    || { tail -n 40 "$scratch/build.log"; exit 1; }
  build/tests/tovalin_tests --gtest_brief=1 > "$scratch/tests.log" 2>&1 \
    || { tail -n 40 "$scratch/tests.log"; exit 1; }
  [ "$(build/tovalin --version)" = "tovalin $version" ]
) || fail "distcheck failed: the unpacked $name does not build or pass its unit tests"
say "distcheck: $name builds from its archive and passes its unit tests"
[ $only_check = yes ] && exit 0

# The programs: from this tree when it is clean, else from the unpacked archive.
from=$top
if [ $clean = no ]; then
  from=$scratch/$name
  # The page's npm packages, as the lock file pins them, are not part of the sources.
  if [ -d "$top/web/node_modules" ] && cmp -s "$top/web/package-lock.json" "$from/web/package-lock.json"
  then
    cp -a "$top/web/node_modules" "$from/web/"
    touch "$from/web/node_modules/.package-lock.json"
  fi
fi
make -C "$from" --no-print-directory windows web package BUILD="$build" > "$build/dist-make.log" 2>&1 \
  || { tail -n 40 "$build/dist-make.log"; fail "the Windows, web or Debian build failed"; }

# A zip whose every file has the commit's time: zip_folder ZIP FOLDER (inside a staging folder).
zip_folder() {
  local zip=$1 stage=$2 folder=$3
  find "$stage/$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
  rm -f "$zip"
  (cd "$stage" && find "$folder" | LC_ALL=C sort | zip -X -q -D "$zip" -@)
}
# The copyright file of the Debian package that holds FILE.
copyright_of() {
  local pkg
  pkg=$(dpkg -S "$1" 2> /dev/null | head -n 1 | cut -d: -f1) || true
  [ -n "$pkg" ] && [ -f "/usr/share/doc/$pkg/copyright" ] || fail "no copyright file for $1"
  echo "/usr/share/doc/$pkg/copyright"
}

stage=$build/dist-stage
rm -rf "$stage"

# Windows: the static tovalin.exe holds the MinGW-w64 runtime, winpthreads and GCC's runtime.
win=$name-windows-x86_64
mkdir -p "$stage/$win/licenses"
cp "$from/build-win/tovalin.exe" "$from/README.md" "$from/LICENSE" "$stage/$win/"
mingw_lib=/usr/x86_64-w64-mingw32/lib
# Debian ships the runtime and winpthreads in one package, with one copyright file for both.
runtime_copyright=$(copyright_of "$mingw_lib/crt2.o")
winpthreads_copyright=$(copyright_of "$mingw_lib/libwinpthread.a")
grep -q '^Files: mingw-w64-libraries/winpthreads/' "$winpthreads_copyright" \
  || fail "$winpthreads_copyright does not cover winpthreads"
cp "$runtime_copyright" "$stage/$win/licenses/mingw-w64.txt"
if ! cmp -s "$runtime_copyright" "$winpthreads_copyright"; then
  cp "$winpthreads_copyright" "$stage/$win/licenses/winpthreads.txt"
fi
cp "$(copyright_of "$(x86_64-w64-mingw32-g++-posix -print-libgcc-file-name)")" \
  "$stage/$win/licenses/gcc-runtime.txt"
zip_folder "$build/$win.zip" "$stage" "$win"
say "$win.zip"

# The web page as make web leaves it to be served: the files its page-files.txt names (the page,
# its service worker and manifest, the icon, the module, xterm.js with its WebGL renderer, each
# with its .gz and .br beside it, and their licences), the same the server serves.
web=$name-web
mkdir -p "$stage/$web"
[ -s "$from/build-web/page-files.txt" ] || fail "build-web has no page-files.txt"
while IFS= read -r f; do
  cp "$from/build-web/$f" "$stage/$web/" || fail "build-web has no $f"
done < "$from/build-web/page-files.txt"
zip_folder "$build/$web.zip" "$stage" "$web"
say "$web.zip"
rm -rf "$stage"

deb=tovalin_${version}_$(dpkg --print-architecture).deb
[ -f "$build/$deb" ] || fail "no $deb"
say "$deb"

(cd "$build" && sha256sum "$name.tar.gz" "$win.zip" "$web.zip" "$deb" > SHA256SUMS)
say "SHA256SUMS"
