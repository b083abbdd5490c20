#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The game under GNU screen without background colour erase, inside tmux on a light pane: every
cell of the terminal reads back black, on the instruction screen and on the playfield. GNU
screen's default `altscreen off` gives the game no screen of its own: once it has ended, nothing
of it stays on the user's.

   gnu_screen.py TOVALIN_BINARY

GNU screen with `defbce off` erases in the terminal's own background whatever colour is set, so
a game that leaves a cell to an erase shows the light pane there. tmux's `capture-pane -e -N`
gives the colours of every cell written; a cell erased or never written comes back without a
background of its own (and at a row's end not at all), and counts as not black.

Exit status 0 when it passes, 1 when it fails, 77 when tmux or screen is missing (a failure
under CI=true). TOVALIN_TMUX_SOCKET names the tmux socket (otherwise one of this process's own).
"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata

# The pane's sizes: an ordinary one, and one beyond the game's screen model (160 x 40).
SIZES = [(30, 100), (60, 200)]
SGR = re.compile(r"\x1b\[([0-9;:]*)m")


class Failure(Exception):
    pass


def backgrounds(capture, rows_shown):
    """The background of each cell of each row of a `capture-pane -e -N` text: None for the
    pane's default, else the SGR parameters that set it ("40", "48;5;0"). The colours carry on
    from one row to the next, as tmux writes them."""
    rows = []
    bg = None
    for line in capture.split("\n")[:rows_shown]:
        cells = []
        i = 0
        while i < len(line):
            m = SGR.match(line, i)
            if m:
                params = [p for p in re.split("[;:]", m.group(1))] if m.group(1) else ["0"]
                j = 0
                while j < len(params):
                    p = params[j]
                    if p in ("", "0", "49"):
                        bg = None
                    elif p in ("38", "48") and j + 1 < len(params):
                        count = 3 if params[j + 1] == "5" else 5 if params[j + 1] == "2" else 2
                        if p == "48":
                            bg = ";".join(params[j:j + count])
                        j += count - 1
                    elif p.isdigit() and (40 <= int(p) <= 47 or 100 <= int(p) <= 107):
                        bg = p
                    j += 1
                i = m.end()
                continue
            width = 2 if unicodedata.east_asian_width(line[i]) in ("W", "F") else 1
            cells.extend([bg] * width)
            i += 1
        rows.append(cells)
    return rows


def not_black(capture, size):
    """The cells (row, column) of a pane of size (rows, columns) whose background is not black."""
    black = ("40", "48;5;0", "48;5;16", "48;2;0;0;0")
    rows = backgrounds(capture, size[0])
    wrong = []
    for r in range(size[0]):
        cells = rows[r] if r < len(rows) else []
        wrong.extend((r, c) for c in range(size[1]) if c >= len(cells) or cells[c] not in black)
    return wrong


class Session:
    def __init__(self, binary, size):
        self.size = size
        self.dir = tempfile.mkdtemp(prefix="tovalin-gnu-screen-")
        # A socket for each session: a server told to quit goes in its own time, and a new session
        # on the same socket could land in it while it goes.
        self.socket = (os.environ.get("TOVALIN_TMUX_SOCKET") or f"tovalin-gnu-screen-{os.getpid()}") \
            + f"-{size[1]}x{size[0]}"
        self.screendir = os.path.join(self.dir, "screens")
        os.mkdir(self.screendir, 0o700)
        with open(os.path.join(self.dir, "tmux.conf"), "w") as f:
            # A light pane: black text on white, as a light theme's terminal shows it. The pane
            # stays should screen end early, so that a failure shows what screen said.
            f.write("set -g status off\nset -g escape-time 0\nset -g default-terminal screen\n"
                    "set -g window-style 'fg=black,bg=white'\nset -g remain-on-exit on\n")
        with open(os.path.join(self.dir, "screenrc"), "w") as f:
            # autodetach off: screen ends with tmux rather than living on, detached, with the game.
            f.write("startup_message off\ndefbce off\nautodetach off\nvbell off\n")
        self.env = {"PATH": "/usr/bin:/bin", "HOME": self.dir, "LC_ALL": "C.UTF-8",
                    "SCREENDIR": self.screendir, "TERM": "screen"}
        # The game's shell goes on after it, as a user's would.
        game = " ".join(shlex.quote(a) for a in [binary, "--seed", "7", "--no-scores"])
        command = " ".join(shlex.quote(a) for a in
                           ["screen", "-q", "-c", os.path.join(self.dir, "screenrc"), "sh", "-c",
                            game + " </dev/tty & echo $! > pid; wait; echo game-ended; "
                            "exec sleep 600"])
        self.tmux("new-session", "-d", "-x", str(size[1]), "-y", str(size[0]), "-c", self.dir,
                  command)
        self.start_error = self.last_error

    def tmux(self, *args):
        done = subprocess.run(["tmux", "-L", self.socket, "-f", os.path.join(self.dir, "tmux.conf")]
                              + list(args), env=self.env, capture_output=True, text=True,
                              timeout=20)
        self.last_error = done.stderr.strip()
        return done.stdout

    def screen(self, colours=False):
        return self.tmux("capture-pane", "-p", *(["-e", "-N"] if colours else []))

    def wait_for(self, what, test, seconds=20):
        end = time.monotonic() + seconds
        while not test(self.screen()):
            if time.monotonic() > end:
                shown = self.screen()
                said = f" (tmux: {self.last_error})" if self.last_error else ""
                raise Failure(f"{what}: not seen within {seconds} s{said}; the pane shows:\n{shown}")
            time.sleep(0.05)

    def expect_black(self, what, seconds=5):
        """Every cell black, within a few seconds of the screen being drawn (screen passes the
        game's output on in its own time)."""
        end = time.monotonic() + seconds
        while True:
            capture = self.screen(colours=True)
            wrong = not_black(capture, self.size)
            if not wrong:
                return
            if time.monotonic() > end:
                rows = sorted({r for r, _ in wrong})
                raise Failure(f"{what}: {len(wrong)} cells not black, on rows {rows}, first at "
                              f"{wrong[:8]}; the pane's row {wrong[0][0]} with its colours: "
                              f"{capture.split(chr(10))[wrong[0][0]]!r}")
            time.sleep(0.1)

    def close(self):
        self.tmux("kill-server")
        # Should screen have outlived tmux, it is told to quit, and the game with it.
        if os.listdir(self.screendir):
            subprocess.run(["screen", "-q", "-X", "quit"], env=self.env, capture_output=True, timeout=20)
        shutil.rmtree(self.dir, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    missing = [t for t in ("tmux", "screen") if shutil.which(t) is None]
    if missing:
        print("gnu screen test: missing " + ", ".join(missing))
        return 1 if os.environ.get("CI") == "true" else 77
    for size in SIZES:
        label = f"{size[1]} x {size[0]}"
        session = Session(os.path.abspath(sys.argv[1]), size)
        try:
            if session.start_error:
                raise Failure(f"tmux did not start at {label}: {session.start_error}")
            session.wait_for("the instruction screen", lambda s: "按任意键开始游戏" in s)
            session.expect_black(f"the instruction screen at {label}")
            session.tmux("send-keys", "x")
            session.wait_for("the playfield", lambda s: ("=" * 21) in s and "得分：" in s)
            session.expect_black(f"the playfield at {label}")
            with open(os.path.join(session.dir, "pid")) as f:
                os.kill(int(f.read()), signal.SIGTERM)
            session.wait_for("the end of the game", lambda s: "game-ended" in s)
            left = [line for line in session.screen().split("\n")
                    if "=" * 5 in line or "得分" in line or "按任意键" in line
                    or (len(line) > 20 and line[20] == "|")]
            if left:
                raise Failure(f"the game's screen stayed after it ended at {label}: {left[:3]}")
        except Failure as e:
            print(f"FAIL {e}")
            return 1
        finally:
            session.close()
        print(f"ok   every cell black under GNU screen (defbce off) on a light pane at {label}, "
              "nothing left after")
    return 0


if __name__ == "__main__":
    sys.exit(main())
