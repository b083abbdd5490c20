#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Plays the game in tmux for a while under random keys: arrows, space, "y" and now and then "n",
# random bytes and escape sequences. The game is built with AddressSanitizer and
# UndefinedBehaviorSanitizer; whenever it ends (by "n") a new one starts. The games keep their
# score table in the soak's own folder and record every game over. Fails if a game ever dies by a
# signal or a sanitizer report, if its memory grows, if its table ends up other than a table, or
# if it leaves the terminal in other settings than it found.
#
#   soak.sh BINARY [SECONDS]
set -euo pipefail

binary=$(realpath "$1")
seconds=${2:-60}
work=$(mktemp -d /tmp/tovalin-soak-XXXXXX)
server="tovalin-soak-$$"
tm() { tmux -L "$server" -f "$work/tmux.conf" "$@"; }
cleanup() { tm kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

printf 'set -g escape-time 0\nset -g status off\n' > "$work/tmux.conf"

# The pane: one game after another until told to stop; each game's exit status and the
# terminal settings before and after it are recorded.
cat > "$work/games" <<EOF
cd "$work"
export ASAN_OPTIONS=log_path=$work/sanitizer:detect_leaks=1:handle_segv=0
export UBSAN_OPTIONS=log_path=$work/sanitizer:print_stacktrace=1
export XDG_STATE_HOME=$work/state
n=0
while [ ! -e stop ]; do
  n=\$((n + 1))
  stty -g > before.\$n
  # perl (always there on Debian) tells a death by signal from an exit status: "status signal".
  STATUS=status.\$n perl -e 'system { \$ARGV[0] } @ARGV;
    open(my \$f, ">", \$ENV{STATUS}) or die; printf \$f "%d %d\\n", \$? >> 8, \$? & 127' \\
    sh -c 'echo \$\$ > pid; exec "\$0" --seed '\$n "$binary"
  stty -g > after.\$n
done
touch done
exec sleep 3600
EOF
tm new-session -d -x 100 -y 30 "bash $work/games"

keys=(Left Right Up Down Left Right Up Down Space Space Space Space Space y y y n)
sequences=("1b 5b 41" "1b 4f 42" "1b 5b 31 3b 35 43" "1b 5b 32 34 7e" "1b 4f 50" "1b"
           "1b 5b 4d 20 21 21" "1b 5b 32 30 30 7e 61 62 1b 5b 32 30 31 7e" "1b 5b 3f 31 32 33 68"
           "1b 5b 39 39 39 39 39 39 39 39 41")

# The game's own memory: its anonymous pages (heap, stacks, the sanitizers' shadow and
# quarantine), not the pages of the binary and the shared libraries, which the system maps in and
# drops again as it likes.
rss_of() { awk '/^RssAnon:/ { print $2 }' "/proc/$1/status" 2>/dev/null || echo 0; }

end=$((SECONDS + seconds))
rss_game="" rss_first=0 rss_last=0 sent=0
while [ $SECONDS -lt $end ]; do
  roll=$((RANDOM % 100))
  if [ $roll -lt 80 ]; then
    tm send-keys "${keys[RANDOM % ${#keys[@]}]}"
  elif [ $roll -lt 90 ]; then
    # Any byte but those the terminal turns into signals (Ctrl+C, Ctrl+\, Ctrl+Z): those ways
    # out are the terminal tests' business.
    byte=$((RANDOM % 256))
    case $byte in 3 | 28 | 26) byte=32 ;; esac
    tm send-keys -H "$(printf '%02x' $byte)"
  else
    tm send-keys -H ${sequences[RANDOM % ${#sequences[@]}]}
  fi
  sent=$((sent + 1))
  # Memory of the game now running, compared from its second second on.
  if [ $((sent % 50)) -eq 0 ] && [ -s "$work/pid" ]; then
    pid=$(cat "$work/pid")
    if [ "$pid" != "$rss_game" ]; then
      rss_game=$pid rss_first=0 rss_last=0
      started=$SECONDS
    elif [ $rss_first -eq 0 ] && [ $((SECONDS - started)) -ge 2 ]; then
      rss_first=$(rss_of "$pid")
    elif [ $rss_first -gt 0 ]; then
      rss_last=$(rss_of "$pid")
      if [ "$rss_last" -gt $((rss_first + 2048)) ]; then
        echo "soak: memory grew from ${rss_first} kB to ${rss_last} kB in game $pid"
        exit 1
      fi
    fi
  fi
done

# Stop: no new game, and the one running ends by SIGTERM.
touch "$work/stop"
kill -TERM "$(cat "$work/pid")" 2>/dev/null || true
for _ in $(seq 100); do [ -e "$work/done" ] && break; sleep 0.1; done
[ -e "$work/done" ] || { echo "soak: the last game did not end"; exit 1; }

games=$(ls "$work" | grep -c '^status\.')
failed=0
for status_file in "$work"/status.*; do
  n=${status_file##*.}
  read -r status signal < "$status_file"
  if [ "$n" -lt "$games" ] && [ "$signal" -ne 0 ]; then
    echo "soak: game $n was killed by signal $signal"
    failed=1
  fi
  if [ "$n" -eq "$games" ] && [ "$signal" -ne 15 ]; then
    echo "soak: the last game ended with status $status, signal $signal, not by SIGTERM"
    failed=1
  fi
  if ! cmp -s "$work/before.$n" "$work/after.$n"; then
    echo "soak: game $n left the terminal in other settings"
    failed=1
  fi
done
if ls "$work"/sanitizer* >/dev/null 2>&1; then
  echo "soak: sanitizer reports:"
  cat "$work"/sanitizer*
  failed=1
fi
cursor=$(tm display-message -p '#{cursor_flag}')
[ "$cursor" = 1 ] || { echo "soak: the cursor was left hidden"; failed=1; }
# Every game over was recorded: a table, never moved aside.
table="$work/state/tovalin/scores"
if [ -d "$work/state/tovalin" ] && ls "$work/state/tovalin" | grep -q '\.bad-'; then
  echo "soak: the score table was moved aside: $(ls "$work/state/tovalin")"
  failed=1
fi
if [ -e "$table" ] && [ "$(head -n 1 "$table")" != "# tovalin scores 1" ]; then
  echo "soak: the score table is not a table"
  failed=1
fi
recorded=$(($( [ -e "$table" ] && wc -l < "$table" || echo 1) - 1))
echo "soak: $sent keys in ${seconds}s, $games games, the best $recorded in the score table; anonymous" \
  "memory of the last one measured: ${rss_first} kB -> ${rss_last} kB"
exit $failed
