#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian packages each step needs, in one place, and their installation when missing:
#
#   deps.sh build    what `make play` needs: a compiler, CMake, Ninja, GoogleTest (configure)
#   deps.sh test     adds what `make test` needs: tmux, GNU screen, libvterm, the terminal matrix
#   deps.sh ci       adds what .ci/run needs: the static checks, Wine, Emscripten, packaging
#   deps.sh --list build|test|ci    prints the packages of that step, one a line
#
# Missing packages are installed with apt-get, through sudo when not root, and named first.
# TOVALIN_NO_INSTALL=1 installs nothing; then, and where there is no apt-get, it only checks
# that the step's tools are on the PATH, and stops naming any that are not.
set -eu

build_packages="make cmake ninja-build g++ libgtest-dev libgmock-dev"
test_packages="pkg-config libvterm-dev libbenchmark-dev tmux screen groff-base man-db
  python3 xvfb xterm rxvt-unicode mlterm xfce4-terminal qterminal xdotool imagemagick
  fonts-noto-cjk locales"
ci_packages="git clang-tidy cppcheck clang libclang-rt-14-dev dpkg-dev lintian desktop-file-utils
  appstream zip g++-mingw-w64-x86-64-posix wine64 wine emscripten chromium firefox-esr
  fonts-wqy-microhei"

# The commands each step cannot do without, for systems without apt-get (command:package).
build_tools="make:make cmake:cmake ninja:ninja-build c++:g++"
test_tools="tmux:tmux"
ci_tools="git:git clang-tidy:clang-tidy cppcheck:cppcheck lintian:lintian zip:zip
  x86_64-w64-mingw32-g++-posix:g++-mingw-w64-x86-64-posix wine:wine emcc:emscripten"

say() { echo "tovalin: $*" >&2; }

# A step needs what the steps before it need too: build, then test, then ci.
# cumulative STEP BUILD_LIST TEST_LIST CI_LIST
cumulative() {
  case $1 in
    build) echo $2 ;;
    test) echo $2 $3 ;;
    ci) echo $2 $3 $4 ;;
  esac
}
step_packages() { cumulative "$1" "$build_packages" "$test_packages" "$ci_packages"; }
step_tools() { cumulative "$1" "$build_tools" "$test_tools" "$ci_tools"; }

# Names the step's tools missing from PATH and fails when there are any.
check_tools() {
  missing=""
  for pair in $(step_tools "$1"); do
    command -v "${pair%%:*}" > /dev/null 2>&1 || missing="$missing ${pair%%:*}"
  done
  [ -z "$missing" ] && return 0
  say "missing from PATH:$missing"
  say "$2"
  exit 1
}

list=no
if [ "${1:-}" = --list ]; then list=yes; shift; fi
case "${1:-}" in
  build | test | ci) step=$1 ;;
  *) echo "usage: $0 [--list] build|test|ci" >&2; exit 2 ;;
esac
if [ $list = yes ]; then
  for p in $(step_packages "$step"); do echo "$p"; done
  exit 0
fi

if [ "${TOVALIN_NO_INSTALL:-}" = 1 ]; then
  check_tools "$step" "install them, or unset TOVALIN_NO_INSTALL to let make install them"
  exit 0
fi
if ! command -v apt-get > /dev/null 2>&1 || ! command -v dpkg-query > /dev/null 2>&1; then
  check_tools "$step" "there is no apt-get here to install them with: install them with \
this system's own package manager (on Debian: $(step_packages "$step" | tr '\n' ' '))"
  exit 0
fi

# One query for all of them; a package dpkg has never heard of prints nothing.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' $(step_packages "$step") 2> /dev/null |
  awk '$NF == "installed" { print $1 }') || true
missing=""
for p in $(step_packages "$step"); do
  case " $(echo $installed) " in
    *" $p "*) ;;
    *) missing="$missing $p" ;;
  esac
done
[ -z "$missing" ] && exit 0

sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo > /dev/null 2>&1 || {
    say "the $step needs these Debian packages:$missing"
    say "run as root, or install sudo, to let make install them (TOVALIN_NO_INSTALL=1: skip this)"
    exit 1
  }
  sudo_cmd=sudo
fi
say "installing the Debian packages the $step needs:$missing"
$sudo_cmd apt-get update -qq
# shellcheck disable=SC2086
$sudo_cmd env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
