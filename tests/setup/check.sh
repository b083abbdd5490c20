#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The set-up from nothing, with apt-get, dpkg-query, sudo and id replaced by stubs that log what
# they are asked: make play and make test install exactly the packages they miss, through sudo
# when not root; .ci/run takes its packages from the same script; TOVALIN_NO_INSTALL=1 and a
# system without apt-get stop with a message naming the missing tool.
#
#   check.sh      (from the source folder)
set -euo pipefail
# The cases set TOVALIN_NO_INSTALL where they need it; a developer's own setting is not theirs.
unset TOVALIN_NO_INSTALL
src=$(pwd)
fail() { echo "setup: $*"; exit 1; }
scratch=$(mktemp -d /tmp/tovalin-setup-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

# .ci/run installs through the script and has no package list or apt-get of its own.
grep -q '^sh scripts/deps.sh ci$' .ci/run || fail ".ci/run does not install through scripts/deps.sh"
! grep -n 'apt-get\|dpkg-query' .ci/run || fail ".ci/run installs packages of its own"
# Each step's list holds the one before it.
for pair in build:test test:ci; do
  extra=$(comm -23 <(sh scripts/deps.sh --list "${pair%%:*}" | sort) \
    <(sh scripts/deps.sh --list "${pair##*:}" | sort))
  [ -z "$extra" ] || fail "${pair%%:*} needs $extra, which ${pair##*:} leaves out"
done

# A PATH of the bare tools a fresh machine has, plus stubs; TOOLS names what else it holds.
make_path() {
  local dir=$scratch/path-$1; shift
  mkdir -p "$dir"
  for tool in sh make awk tr sort cat "$@"; do
    ln -sf "$(command -v "$tool")" "$dir/$tool"
  done
  echo "$dir"
}
stub() {  # stub DIR NAME BODY
  printf '#!/bin/sh\n%s\n' "$3" > "$1/$2"
  chmod +x "$1/$2"
}
add_debian_stubs() {  # DIR: apt-get and sudo log their arguments; dpkg-query knows $INSTALLED
  stub "$1" apt-get 'echo "apt-get $*" >> "$LOG"'
  stub "$1" sudo 'echo "sudo" >> "$LOG"; exec "$@"'
  stub "$1" dpkg-query 'for a; do case " $INSTALLED " in *" $a "*) echo "$a install ok installed";; esac; done'
  stub "$1" id 'echo "$FAKE_UID"'
}

# Root, nothing installed: make play installs the build's packages, names them, no sudo.
path=$(make_path debian env)
add_debian_stubs "$path"
log=$scratch/log
build_list=$(sh scripts/deps.sh --list build | tr '\n' ' ' | sed 's/ $//')
: > "$log"
out=$(LOG=$log INSTALLED="" FAKE_UID=0 PATH=$path sh scripts/deps.sh build 2>&1) \
  || fail "deps.sh build failed: $out"
grep -q "installing .*: $build_list" <<< "$out" || fail "it does not say what it installs: $out"
grep -qx "apt-get install -y -qq $build_list" "$log" || fail "apt-get was asked: $(cat "$log")"
! grep -q sudo "$log" || fail "sudo used as root"

# Not root, part installed: only the missing ones, through sudo; make test adds the test's.
: > "$log"
LOG=$log INSTALLED="make cmake g++ tmux" FAKE_UID=1000 PATH=$path \
  sh scripts/deps.sh test > /dev/null 2>&1 || fail "deps.sh test failed"
grep -q '^sudo$' "$log" || fail "no sudo when not root: $(cat "$log")"
install_line=$(grep 'apt-get install' "$log")
for p in ninja-build libgtest-dev libvterm-dev xvfb; do
  grep -qw -- "$p" <<< "$install_line" || fail "test set-up leaves out $p: $install_line"
done
for p in make cmake g++ tmux; do
  ! grep -qw -- " $p" <<< "${install_line#apt-get install -y -qq}" || fail "reinstalls $p"
done
# Everything installed: silent, nothing asked of apt-get.
: > "$log"
out=$(LOG=$log INSTALLED="$(sh scripts/deps.sh --list ci | tr '\n' ' ')" FAKE_UID=1000 \
  PATH=$path sh scripts/deps.sh ci 2>&1) || fail "deps.sh ci failed with all installed"
[ -z "$out" ] && [ ! -s "$log" ] || fail "all installed, yet: $out $(cat "$log")"
# Not root and no sudo: it names the packages and stops.
rm "$path/sudo"
out=$(LOG=$log INSTALLED="" FAKE_UID=1000 PATH=$path sh scripts/deps.sh build 2>&1) \
  && fail "no sudo, yet deps.sh succeeded"
grep -q "cmake" <<< "$out" && grep -q "root" <<< "$out" || fail "no sudo: $out"

# TOVALIN_NO_INSTALL=1 with cmake missing from PATH: make play stops, naming it, asking nothing.
path=$(make_path nocmake ninja c++ env)
add_debian_stubs "$path"
: > "$log"
out=$(cd "$src" && LOG=$log FAKE_UID=0 TOVALIN_NO_INSTALL=1 PATH=$path \
  make --no-print-directory play BUILD="$scratch/build" 2>&1) && fail "make play went on without cmake"
grep -q "missing from PATH: cmake" <<< "$out" || fail "make play did not name cmake: $out"
! grep -q "not found" <<< "$out" || fail "make play went on to run cmake: $out"
[ ! -s "$log" ] || fail "TOVALIN_NO_INSTALL=1, yet: $(cat "$log")"
[ ! -e "$scratch/build" ] || fail "make play began a build without cmake"

# No apt-get at all (another system): the same, and the message says why.
path=$(make_path noapt ninja c++ env)
out=$(cd "$src" && PATH=$path make --no-print-directory play BUILD="$scratch/build" 2>&1) \
  && fail "make play went on without cmake or apt-get"
grep -q "missing from PATH: cmake" <<< "$out" && grep -q "no apt-get" <<< "$out" \
  || fail "without apt-get: $out"
! grep -q "not found" <<< "$out" || fail "make play went on to run cmake: $out"
echo "setup: package lists, installs, TOVALIN_NO_INSTALL and missing tools checked"
