#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the game into a scratch prefix and checks the files, renders the manual page with
# no warnings, then builds the Debian package, inspects it, installs it with apt-get, runs the
# installed game from another directory and removes the package again.
#
#   check.sh BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
version=$(sed -n 's/^project(tovalin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "install: no version in CMakeLists.txt"; exit 1; }
fail() { echo "install: $*"; exit 1; }

prefix=$(mktemp -d /tmp/tovalin-prefix-XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" > /dev/null
for f in bin/tovalin share/man/man6/tovalin.6 share/doc/tovalin/README.md; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
[ -x "$prefix/bin/tovalin" ] || fail "bin/tovalin is not executable"
[ "$("$prefix/bin/tovalin" --version)" = "tovalin $version" ] || fail "--version is not $version"

# The manual: renders, names the version, and groff has nothing to warn about.
page="$prefix/share/man/man6/tovalin.6"
warnings=$(groff -ww -z -man "$page" 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
rendered=$(MANWIDTH=80 man -l "$page" 2>&1)
grep -q "tovalin $version" <<< "$rendered" || fail "the manual does not name version $version"
for topic in NO_COLOR "EXIT STATUS" "\-\-seed" "44 columns"; do
  grep -q -- "$topic" <<< "$rendered" || fail "the manual says nothing of $topic"
done

# The package.
(cd "$build" && cpack -G DEB > /dev/null)
deb="$build/tovalin_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb"
info=$(dpkg-deb --info "$deb")
grep -q "Version: $version" <<< "$info" || fail "package version is not $version"
grep -q "Depends:.*libc6" <<< "$info" || fail "package dependencies are missing: $info"
grep -q "Section: games" <<< "$info" || fail "package section is not games"
contents=$(dpkg-deb --contents "$deb")
for f in ./usr/bin/tovalin ./usr/share/man/man6/tovalin.6 ./usr/share/doc/tovalin/README.md; do
  grep -q " $f\$" <<< "$contents" || fail "package lacks $f"
done

if dpkg-query -W -f='${Status}' tovalin 2>/dev/null | grep -q "install ok installed"; then
  echo "install: tovalin is already installed on this machine; not touching it"
  exit 0
fi
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "$deb" > /dev/null
installed=$(cd / && tovalin --version) || true
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get remove -y -qq tovalin > /dev/null
[ "$installed" = "tovalin $version" ] || fail "the installed game says '$installed'"
! command -v tovalin > /dev/null || fail "tovalin still on the PATH after removal"
echo "install: prefix, manual and package tovalin_${version} checked"
