#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The installed layout, twice: `cmake --install` of BUILD_DIR into a scratch prefix (bin/, a
# private prefix) and the Debian package of DEB_BUILD_DIR (make package: /usr/games, Debian's
# files). Each must carry the manual page, the desktop entry, the AppStream metadata and the icon,
# and pass the freedesktop validators; the package must pass lintian with no error or warning,
# install with apt-get, run from another directory and be removed again.
#
#   check.sh BUILD_DIR DEB_BUILD_DIR
set -euo pipefail
build=$(realpath "$1")
deb_build=$(realpath "$2")
version=$(sed -n 's/^project(tovalin VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "install: no version in CMakeLists.txt"; exit 1; }
fail() { echo "install: $*"; exit 1; }

scratch=$(mktemp -d /tmp/tovalin-install-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# The files of one installed tree under ROOT, with the game in BINDIR.
check_tree() {
  local root=$1 bindir=$2 what=$3
  for f in "$bindir/tovalin" share/man/man6/tovalin.6.gz share/doc/tovalin/README.md \
           share/doc/tovalin/copyright share/doc/tovalin/changelog.gz \
           share/applications/tovalin.desktop share/icons/hicolor/scalable/apps/tovalin.svg; do
    [ -f "$root/$f" ] || fail "$what: $f not installed"
  done
  [ -x "$root/$bindir/tovalin" ] || fail "$what: $bindir/tovalin is not executable"
  local metainfo=("$root"/share/metainfo/*.tovalin.metainfo.xml)
  [ ${#metainfo[@]} -eq 1 ] && [ -f "${metainfo[0]}" ] || fail "$what: no AppStream metadata"
  desktop-file-validate "$root/share/applications/tovalin.desktop" \
    || fail "$what: desktop-file-validate finds fault with tovalin.desktop"
  appstreamcli validate --no-net --pedantic "${metainfo[0]}" > "$scratch/appstream.log" 2>&1 \
    || { cat "$scratch/appstream.log"; fail "$what: appstreamcli finds fault with the metadata"; }
  # The copyright file is machine-readable (DEP-5), the changelog in Debian's format.
  head -n 1 "$root/share/doc/tovalin/copyright" \
    | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    || fail "$what: copyright is not in the machine-readable format"
  grep -q '^License: Expat$' "$root/share/doc/tovalin/copyright" || fail "$what: no licence"
  local changelog_version
  changelog_version=$(zcat "$root/share/doc/tovalin/changelog.gz" > "$scratch/changelog" &&
    dpkg-parsechangelog -l "$scratch/changelog" -S Version) || fail "$what: changelog unreadable"
  [ "$changelog_version" = "$version" ] || fail "$what: changelog is for $changelog_version"

  # The manual: renders, names the version, and groff has nothing to warn about.
  local page="$root/share/man/man6/tovalin.6.gz" warnings rendered
  warnings=$(zcat "$page" | groff -ww -z -man 2>&1)
  [ -z "$warnings" ] || fail "$what: groff warns: $warnings"
  rendered=$(MANWIDTH=80 man -l "$page" 2>&1 | tr -s ' \n' '  ')
  grep -q "tovalin $version" <<< "$rendered" || fail "$what: the manual does not name $version"
  for topic in NO_COLOR "EXIT STATUS" "\-\-seed" "44 columns" "enemies on the field"; do
    grep -q -- "$topic" <<< "$rendered" || fail "$what: the manual says nothing of $topic"
  done
}

# A private prefix: the game in bin/.
prefix="$scratch/prefix"
cmake --install "$build" --prefix "$prefix" > /dev/null
check_tree "$prefix" bin "prefix"
[ ! -e "$prefix/games" ] || fail "prefix: a games/ folder in a private prefix"
[ "$("$prefix/bin/tovalin" --version)" = "tovalin $version" ] || fail "--version is not $version"

# The package, as make package built it.
deb="$deb_build/tovalin_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no package $deb (make package)"
info=$(dpkg-deb --info "$deb")
grep -q "Version: $version" <<< "$info" || fail "package version is not $version"
grep -q "Depends:.*libc6" <<< "$info" || fail "package dependencies are missing: $info"
grep -q "Section: games" <<< "$info" || fail "package section is not games"
grep -q "Maintainer: .*<[^@>]*@[^@>]*\.[a-z]*>" <<< "$info" || fail "package maintainer: $info"
long=$(dpkg-deb --field "$deb" Description | awk 'length > 80')
[ -z "$long" ] || fail "description lines over 80 columns: $long"
dpkg-deb -x "$deb" "$scratch/deb"
check_tree "$scratch/deb/usr" games "package"
[ ! -e "$scratch/deb/usr/bin" ] || fail "package: a game in /usr/bin, not /usr/games"

# lintian: no error and no warning. No override may hide the findings a Debian game must not
# have, and every other override says why, on the comment line above it.
lintian --fail-on error,warning "$deb" > "$scratch/lintian.log" 2>&1 \
  || { cat "$scratch/lintian.log"; fail "lintian finds errors or warnings"; }
! grep -E '^[EW]:' "$scratch/lintian.log" || fail "lintian reports the lines above"
overrides="$scratch/deb/usr/share/lintian/overrides/tovalin"
if [ -f "$overrides" ]; then
  ! grep -E 'bogus-mail-host|no-changelog|no-copyright-file|package-section-games-but-contains-no-game|uncompressed-manual-page|extended-description-line-too-long' \
    "$overrides" || fail "lintian overrides hide the findings above"
  awk '!/^#/ && NF && prev !~ /^#/ { print; bad = 1 } { prev = $0 } END { exit bad }' \
    "$overrides" || fail "lintian overrides without a reason above them"
fi

if dpkg-query -W -f='${Status}' tovalin 2>/dev/null | grep -q "install ok installed"; then
  echo "install: tovalin is already installed on this machine; not touching it"
  exit 0
fi
sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "$deb" > /dev/null
installed=$(cd / && /usr/games/tovalin --version) || true
man_path=$(man -w 6 tovalin 2>/dev/null) || true
DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get remove -y -qq tovalin > /dev/null
[ "$installed" = "tovalin $version" ] || fail "the installed game says '$installed'"
[ "$man_path" = /usr/share/man/man6/tovalin.6.gz ] || fail "man finds '$man_path'"
[ ! -e /usr/games/tovalin ] || fail "/usr/games/tovalin still there after removal"
echo "install: prefix and package tovalin_${version} checked, lintian clean"
