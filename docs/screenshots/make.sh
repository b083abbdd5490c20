#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Remakes the README's pictures from the real game in a real terminal: tmux shows it, its
# capture (with colours) becomes HTML with aha, and headless Chromium draws that with a CJK
# font. Needs Debian's tmux, aha, chromium and fonts-noto-cjk.
#
#   make.sh BINARY OUT_DIR
set -euo pipefail
binary=$(realpath "$1")
out=$(realpath "$2")
for tool in tmux aha chromium; do
  command -v "$tool" > /dev/null || { echo "screenshots: $tool is needed (apt-get install $tool)"; exit 1; }
done
work=$(mktemp -d /tmp/tovalin-shots-XXXXXX)
server="tovalin-shots-$$"
tm() { tmux -L "$server" -f "$work/tmux.conf" "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
printf 'set -g escape-time 0\nset -g status off\n' > "$work/tmux.conf"

cols=92 rows=23
tm new-session -d -x $cols -y $rows "$binary --seed 7; sleep 60"
wait_for() {
  for _ in $(seq 100); do tm capture-pane -p | grep -q "$1" && return 0; sleep 0.05; done
  echo "screenshots: '$1' never showed"; exit 1
}

# Renders one capture to a PNG of the terminal's size.
picture() {
  local name=$1
  tm capture-pane -p -e > "$work/$name.ans"
  aha --black --title "Tovalin" < "$work/$name.ans" |
    sed 's|</head>|<style>body { margin: 0; padding: 8px 10px; } pre { margin: 0; font: 16px/20px "Noto Sans Mono CJK SC", monospace; }</style></head>|' \
    > "$work/$name.html"
  chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
    --window-size=$((cols * 8 + 20)),$((rows * 20 + 16)) \
    --screenshot="$out/$name.png" "file://$work/$name.html" 2> /dev/null
  echo "screenshots: $out/$name.png"
}

wait_for "按任意键开始游戏"
picture instructions

# A moment of play: start, move about and fire for a few seconds.
tm send-keys Space
for key in Left Space Left Space Space Right Right Space Right Space Up Space Left Space; do
  tm send-keys $key
  sleep 0.25
done
picture playing
