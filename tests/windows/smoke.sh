#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows build in Wine's console, shown in tmux: the instruction screen, a key starts the
# game, the ship and the panel appear, an arrow moves the ship, Ctrl+C ends it with the status a
# console program ended by Ctrl+C has (STATUS_CONTROL_C_EXIT; a POSIX shell sees its low byte),
# and the shell's text is back on the terminal as it was, what it writes next right below it, in
# its own colours, with nothing of the game left.
#
#   smoke.sh TOVALIN_EXE
set -euo pipefail
exe=$(realpath "$1")
export WINEDEBUG=-all
work=$(mktemp -d /tmp/tovalin-wine-XXXXXX)
server="tovalin-wine-$$"
tm() { tmux -L "$server" -f "$work/tmux.conf" "$@"; }
trap 'tm kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
printf 'set -g escape-time 0\nset -g status off\n' > "$work/tmux.conf"
fail() { echo "windows smoke: $*"; tm capture-pane -p; exit 1; }

tm new-session -d -x 100 -y 30 "printf 'shell text one\\nshell text two\\n'; wine '$exe' --seed 3; \
  echo \$? > '$work/status'; echo after the game; sleep 60"
row() { tm capture-pane -p | sed -n "$(($1 + 1))p"; }
wait_for() {  # wait_for SECONDS COMMAND...: until the command succeeds
  local tries=$(($1 * 20)); shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.05; done
  return 1
}
shows() { tm capture-pane -p | grep -q -- "$1"; }
nose_at() { [ "$(row 15 | cut -c $(($1 + 1)))" = "*" ]; }

wait_for 30 shows "按任意键开始游戏" || fail "no instruction screen"
[ "$(row 0)" = "Tovalin" ] || fail "row 0 is not the title"
tm send-keys x
wait_for 10 shows "=====================" || fail "no playfield after a key"
wait_for 5 shows "得分：" || fail "no panel"
wait_for 5 shows "生命：  5" || fail "no lives in the panel"
wait_for 5 nose_at 10 || fail "the ship is not at its start"
tm send-keys Left
wait_for 5 nose_at 9 || fail "Left did not move the ship"
tm send-keys C-c
wait_for 10 test -s "$work/status" || fail "the game did not end after Ctrl+C"
status=$(cat "$work/status")
[ "$status" = $((0xC000013A & 0xFF)) ] || fail "status $status after Ctrl+C"
cursor=$(tm display-message -p '#{cursor_flag}')
[ "$cursor" = 1 ] || fail "the cursor was left hidden"
wait_for 5 shows "after the game" || fail "nothing written after the game"
[ "$(row 0)" = "shell text one" ] && [ "$(row 1)" = "shell text two" ] ||
  fail "the shell's text is not back"
[ "$(tm capture-pane -p -e | sed -n 3p)" = "after the game" ] ||
  fail "what follows the game is not right below the shell's text, in its own colours"
! shows "=====" && ! shows "得分" || fail "the game's screen stayed after it ended"
echo "windows smoke: instruction screen, start, ship, panel, a move, Ctrl+C and the screen after checked"
