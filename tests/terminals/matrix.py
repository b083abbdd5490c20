#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real game in real X11 terminal emulators, on their own colours and on a dark setting.

   matrix.py TOVALIN_BINARY [EMULATOR ...]

Each emulator runs in an Xvfb of its own, side by side with the others. The game runs under
script(1), which passes every byte through unchanged and keeps a copy: a small terminal model
read from that copy says where the game drew what, and the screenshots (import -window) say how
the emulator showed it. Keys are typed with XTEST (xdotool key, to the focused window). Checked
in every run:
  - every text the game drew can be seen: in its band of pixels some differ in luminance from
    the band's median by at least 40 % of full scale;
  - the pixels that are not background at the ship's, an enemy's and a bullet's cells are mostly
    green, red and cyan;
  - the arrows move the ship and space fires;
  - at the game-over prompt, the picture the updates left equals the one a full repaint draws
    (SIGWINCH) after the screen was scribbled over through the terminal's device;
  - after "n", the shell's screen is back as it was before the game, with the one summary line
    below it: no cell of the game on it, every blank cell in the emulator's own background, the
    text in its own colours.
qterminal starts the game on a terminal of 0 x 0 and sets the size a moment later: there the
shell prints nothing first, so that the game is the first to see the terminal.

Every step waits on what it needs (the X server, the window, the game's output, a picture that
has stopped changing) within generous bounds, and a failure names the step it stopped at.

Exit status 0 when all runs pass, 1 when one fails, 77 when a tool is missing (a failure under
CI=true). TOVALIN_X_DISPLAYS ("71 72 73") names the X displays to use; otherwise each Xvfb picks
a free one itself (-displayfd). Screenshots of a failed run stay in TOVALIN_MATRIX_KEEP (a
folder), when set.
"""
import os
import re
import select
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata

ROWS, COLS = 30, 100
CJK_FONT = "Noto Sans Mono CJK SC"

# How each emulator is started, its colour settings (each run once; "dark" is a dark setting on
# top of the emulator's own colours), the files it reads its settings from (under HOME), the size
# of its border around the cells in pixels, and whether it starts its child before it has a size.
EMULATORS = {
    "xterm": {
        "command": ["xterm", "-geometry", "100x30+0+0", "-fa", CJK_FONT, "-fs", "10",
                    "-xrm", "XTerm*allowSendEvents: false"],
        "themes": {"default colours": [], "dark": ["-rv"]}, "run": ["-e"], "border": 2,
    },
    "urxvt": {
        "command": ["urxvt", "-geometry", "100x30+0+0", "+sb", "-fn", "xft:" + CJK_FONT + ":pixelsize=14"],
        "themes": {"default colours": [], "dark": ["-rv"]}, "run": ["-e"], "border": 2,
    },
    "mlterm": {
        "command": ["mlterm", "--geometry=100x30+0+0", "--sb=false", "--fontsize=14", "--lsp=4"],
        "themes": {"default colours": [], "dark": ["--fg=white", "--bg=black"]}, "run": ["-e"],
        "border": 2,
        "files": {".mlterm/aafont": "".join(f"{charset} = {CJK_FONT}\n" for charset in
                                            ("DEFAULT", "ISO10646_UCS4_1", "ISO10646_UCS4_1_BIWIDTH"))},
    },
    # VTE, as gnome-terminal's default profile shows it: the desktop theme's text colours (GTK's
    # own Adwaita, dark on light), here without menu bar and scroll bar, the cursor not blinking
    # (a blinking cursor never gives the same picture twice).
    "xfce4-terminal": {
        "command": ["xfce4-terminal", "--disable-server", "--geometry=100x30+0+0"],
        "themes": {"light theme": []}, "run": ["-x"], "border": 1,
        "files": {".config/xfce4/terminal/terminalrc":
                  "[Configuration]\nColorUseTheme=TRUE\nMiscMenubarDefault=FALSE\n"
                  "ScrollingBar=TERMINAL_SCROLLBAR_NONE\nMiscCursorBlinks=FALSE\n"},
    },
    # Qt's terminal widget on its own colours. Its size is the window's, in pixels: 100 x 30
    # cells of 7 x 22 pixels and a border of 2. It starts its child on 0 x 0 and sets the size
    # some 60 ms later.
    "qterminal": {
        "command": ["qterminal"], "themes": {"default colours": []}, "run": ["-e"], "border": 2,
        "late_size": True,
        "files": {".config/qterminal.org/qterminal.ini":
                  f"[General]\nfontFamily={CJK_FONT}\nfontSize=10\nMenuVisible=false\n"
                  "HideTabBarWithOneTab=true\nScrollbarPosition=0\n"
                  "[MainWindow]\nsize=@Size(704 664)\npos=@Point(0 0)\n"},
    },
}
TOOLS = ["Xvfb", "xterm", "urxvt", "mlterm", "xfce4-terminal", "qterminal", "xdotool", "import",
         "script", "fc-list"]

# What the shell shows before the game: the game must leave it as it was.
SHELL_LINES = ["$ ls", "shell text before the game, line one",
               "and a longer line two, wider than the game's playfield and its panel together"]


class Failure(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# What the game drew, from the bytes it wrote: cursor moves, colours, erase, UTF-8 text, and
# the alternate screen (1049: the main screen and its cursor kept aside while it is on).

def width_of(ch):
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


CSI = re.compile(r"\x1b\[([?>=!]?)([0-9;:]*)[ -/]*([@-~])")
# OSC up to BEL or ST; designations of a character set (ESC ( B); any other two-byte escape.
OTHER_ESCAPE = re.compile(r"\x1b\][^\x07\x1b]*(?:\x07|\x1b\\)|\x1b[ -/]+[0-~]|\x1b[0-~]")


def blank_grid(value):
    return [[value] * COLS for _ in range(ROWS)]


class Model:
    def __init__(self):
        self.glyph = blank_grid(" ")
        self.fg = blank_grid(39)
        self.row = self.col = 0
        self.cur_fg = 39
        self.main = None  # (glyph, fg, row, col) of the main screen while the alternate is on

    def feed(self, text):
        i = 0
        n = len(text)
        while i < n:
            ch = text[i]
            if ch == "\x1b":
                m = CSI.match(text, i)
                if m:
                    self.control(m.group(1), m.group(2), m.group(3))
                    i = m.end()
                    continue
                m = OTHER_ESCAPE.match(text, i)
                i = m.end() if m else i + 1
                continue
            i += 1
            if ch == "\r":
                self.col = 0
            elif ch == "\n":
                self.row = min(self.row + 1, ROWS - 1)
            elif ch == "\b":
                self.col = max(self.col - 1, 0)
            elif ch >= " ":
                w = width_of(ch)
                if self.col + w > COLS:
                    self.col = 0
                    self.row = min(self.row + 1, ROWS - 1)
                self.glyph[self.row][self.col] = ch
                self.fg[self.row][self.col] = self.cur_fg
                if w == 2:
                    self.glyph[self.row][self.col + 1] = ""
                self.col = min(self.col + w, COLS)

    def control(self, private, params, final):
        nums = [int(p) if p.isdigit() else 0 for p in re.split("[;:]", params)] if params else [0]
        if private == "?":
            if 1049 in nums and final == "h" and self.main is None:
                self.main = (self.glyph, self.fg, self.row, self.col)
                self.glyph, self.fg = blank_grid(" "), blank_grid(39)
            elif 1049 in nums and final == "l" and self.main is not None:
                self.glyph, self.fg, self.row, self.col = self.main
                self.main = None
            return
        if private:
            return
        k = nums[0] or 1
        if final == "H":
            self.row = min((nums[0] or 1) - 1, ROWS - 1)
            self.col = min(((nums[1] if len(nums) > 1 else 0) or 1) - 1, COLS - 1)
        elif final == "A":
            self.row = max(self.row - k, 0)
        elif final == "B":
            self.row = min(self.row + k, ROWS - 1)
        elif final == "C":
            self.col = min(self.col + k, COLS - 1)
        elif final == "D":
            self.col = max(self.col - k, 0)
        elif final == "G":
            self.col = min(k - 1, COLS - 1)
        elif final == "J" and nums[0] == 2:
            self.glyph = blank_grid(" ")
        elif final == "K":
            first, last = {0: (self.col, COLS), 1: (0, self.col + 1)}.get(nums[0], (0, COLS))
            for c in range(first, last):
                self.glyph[self.row][c] = " "
        elif final == "m":
            for p in nums:
                if p == 0 or p == 39 or 30 <= p <= 37 or 90 <= p <= 97:
                    self.cur_fg = 39 if p == 0 else p

    def text(self, r):
        return "".join(self.glyph[r])

    def find(self, text):
        """(row, column) of the first cell of text, or None."""
        for r in range(ROWS):
            cells = self.glyph[r]
            for c in range(COLS):
                if cells[c] and "".join(cells[c:c + 2 * len(text)]).startswith(text):
                    return r, c
        return None

    def nose(self):
        for r in range(20):
            for c in range(20):
                if self.glyph[r][c] == "*":
                    return r, c
        return None


def read_model(log_path):
    """The model of what the game wrote, without the lines script(1) adds to its copy before and
    after (which never reached the terminal)."""
    model = Model()
    with open(log_path, "rb") as f:
        data = f.read()
    if data.startswith(b"Script started"):
        data = data[data.find(b"\n") + 1:] if b"\n" in data else b""
    done = data.rfind(b"\nScript done on ")
    if done >= 0:
        data = data[:done]
    model.feed(data.decode("utf-8", "replace"))
    return model


# ---------------------------------------------------------------------------------------------
# Pictures: PPM from import, pixels as (r, g, b).

class Picture:
    def __init__(self, data):
        parts = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        if not parts:
            raise Failure("import gave no PPM picture")
        self.width, self.height = int(parts.group(1)), int(parts.group(2))
        if int(parts.group(3)) != 255:
            raise Failure("import gave a picture of more than 8 bits a channel")
        self.pixels = data[parts.end():]
        self.raw = data

    def at(self, x, y):
        i = 3 * (y * self.width + x)
        return self.pixels[i], self.pixels[i + 1], self.pixels[i + 2]


def luminance(p):
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]


class Run:
    def __init__(self, binary, name, theme, display, work):
        self.binary, self.name, self.theme, self.display = binary, name, theme, display
        self.work = work
        self.spec = EMULATORS[name]
        self.label = f"{name} {theme}"
        # The emulators read their settings from this run's folder, whatever the caller's are;
        # GTK on its own theme; the score table in this folder too.
        self.env = dict(os.environ, DISPLAY=display, LC_ALL="C.UTF-8", HOME=work,
                        XDG_CONFIG_HOME=os.path.join(work, ".config"))
        for name in ("NO_COLOR", "GTK_THEME", "XDG_CONFIG_DIRS", "XDG_STATE_HOME"):
            self.env.pop(name, None)
        self.process = None
        self.window = None
        self.shots = {}
        self.step = "start"
        self.shell_lines = [] if self.spec.get("late_size") else SHELL_LINES

    def path(self, name):
        return os.path.join(self.work, name)

    def log(self):
        return self.path("out")

    def model(self):
        return read_model(self.log())

    def game_ended(self):
        """The game's exit status once script(1) has returned, else None."""
        try:
            with open(self.path("status")) as f:
                return f.read().strip() or None
        except OSError:
            return None

    def wait_model(self, what, test, seconds=30.0):
        """The model once test(model) holds; a failure when the game ends first or the time is up."""
        end = time.monotonic() + seconds
        while True:
            if os.path.exists(self.log()):
                model = self.model()
                if test(model):
                    return model
            status = self.game_ended()
            if status is not None:
                with open(self.log(), "rb") as f:
                    tail = f.read()[-200:]
                raise Failure(f"{what}: the game ended first (status {status}), its last output {tail!r}")
            if time.monotonic() > end:
                raise Failure(f"{what}: not seen within {seconds} s")
            time.sleep(0.05)

    def xdotool(self, *args, seconds=20):
        try:
            return subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True,
                                  text=True, timeout=seconds)
        except subprocess.TimeoutExpired:
            raise Failure(f"xdotool {' '.join(args)} did not return within {seconds} s") from None

    def start(self):
        for name, text in self.spec.get("files", {}).items():
            os.makedirs(os.path.dirname(self.path(name)), exist_ok=True)
            with open(self.path(name), "w") as f:
                f.write(text)
        game, inner = self.path("game.sh"), self.path("inner.sh")
        shell_text = "".join(f"printf '%s\\n' {shlex.quote(line)}\n" for line in self.shell_lines)
        with open(inner, "w") as f:
            f.write(f"#!/bin/sh\necho $$ > '{self.work}/pid'\n{shell_text}"
                    f"exec '{self.binary}' --seed 11\n")
        # The window stays open after the game, showing what the shell's screen holds then,
        # until the run is done (at most two minutes).
        with open(game, "w") as f:
            f.write(f"#!/bin/sh\ncd '{self.work}'\ntty > tty\nstty size > start-size\n"
                    f"script -q -f -e -E never -O '{self.log()}' -c '{inner}'\n"
                    "echo $? > status\n"
                    "i=0; while [ ! -e close ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done\n")
        os.chmod(game, 0o755)
        os.chmod(inner, 0o755)
        self.step = "emulator start"
        command = self.spec["command"] + self.spec["themes"][self.theme] + self.spec["run"] + [game]
        self.process = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        self.step = "window map"
        end = time.monotonic() + 60
        while self.window is None:
            out = self.xdotool("search", "--onlyvisible", "--pid", str(self.process.pid)).stdout.split()
            if not out:  # mlterm may not set the pid property; the display is this run's alone
                out = self.xdotool("search", "--onlyvisible", "--name", ".").stdout.split()
            if out:
                self.window = out[-1]
            elif self.process.poll() is not None:
                raise Failure(f"the emulator ended (status {self.process.returncode}) without a window")
            elif time.monotonic() > end:
                raise Failure("no window within 60 s")
            else:
                time.sleep(0.1)

    def game_pid(self):
        with open(self.path("pid")) as f:
            return int(f.read())

    def key(self, *names):
        self.xdotool("windowfocus", "--sync", self.window)
        if self.xdotool("key", "--delay", "15", *names).returncode != 0:
            raise Failure(f"xdotool could not type {' '.join(names)}")

    def grab(self):
        try:
            data = subprocess.run(["import", "-window", self.window, "-depth", "8", "ppm:-"],
                                  env=self.env, capture_output=True, timeout=30).stdout
        except subprocess.TimeoutExpired:
            raise Failure("import did not return within 30 s") from None
        return data

    def shot(self, name, settle=True):
        """The window's picture once the emulator has drawn what arrived: after a first wait, the
        first of two pictures in a row that are the same (within 30 s). settle=False takes the
        picture after a longer first wait, for a screen that is moving: a cell the game left
        unchanged from before that wait until after the picture is shown right by an emulator
        that lags the game by less than the wait (VTE draws on a timer of its own)."""
        time.sleep(0.3 if settle else 0.8)
        data = self.grab()
        end = time.monotonic() + 30
        while settle:
            time.sleep(0.25)
            again = self.grab()
            if again == data:
                break
            if time.monotonic() > end:
                raise Failure(f"the picture {name!r} did not stop changing within 30 s")
            data = again
        self.shots[name] = data
        return Picture(data)

    def geometry(self, picture):
        b = self.spec["border"]
        return b, (picture.width - 2 * b) / COLS, (picture.height - 2 * b) / ROWS

    def band(self, picture, row, first, last):
        b, cw, ch = self.geometry(picture)
        x0, x1 = int(b + first * cw), int(b + (last + 1) * cw)
        y0, y1 = int(b + row * ch), int(b + (row + 1) * ch)
        return [picture.at(x, y) for y in range(y0, min(y1, picture.height))
                for x in range(x0, min(x1, picture.width))]

    def expect_visible(self, picture, row, first, last, what, measure=None):
        pixels = self.band(picture, row, first, last)
        lum = [(measure or luminance)(p) for p in pixels]
        median = statistics.median(lum)
        if not any(abs(v - median) >= 0.4 * 255 for v in lum):
            raise Failure(f"{what} (row {row}, columns {first}-{last}) cannot be seen: "
                          f"luminance {min(lum):.0f}..{max(lum):.0f}, median {median:.0f}")
        return median

    def expect_texts(self, picture, model, texts, measure=None):
        for text in texts:
            at = model.find(text)
            if at is None:
                raise Failure(f"the game did not draw {text!r}")
            columns = sum(width_of(ch) for ch in text)
            self.expect_visible(picture, at[0], at[1], at[1] + columns - 1, repr(text), measure)

    def colours(self, picture, before, after, counts):
        """At the playfield cells that did not change while the picture was taken: the pixels
        that are not background are mostly of the glyph's colour."""
        wanted = {"*": "green", "#": "red", "|": "cyan"}
        for r in range(20):
            for c in range(20):
                g = before.glyph[r][c]
                if g not in wanted or after.glyph[r][c] != g:
                    continue
                pixels = self.band(picture, r, c, c)
                background = picture.at(*self.cell_corner(picture, r, c))
                ink = [p for p in pixels if max(abs(p[i] - background[i]) for i in range(3)) > 60]
                if not ink:
                    raise Failure(f"{g!r} at row {r}, column {c} shows nothing")
                kind = wanted[g]
                right = sum(1 for p in ink if hue(p) == kind)
                if right * 2 <= len(ink):
                    raise Failure(f"{g!r} at row {r}, column {c}: {right} of {len(ink)} pixels "
                                  f"{kind}, e.g. {ink[len(ink) // 2]}")
                counts[g] += 1

    def cell_corner(self, picture, r, c):
        b, cw, ch = self.geometry(picture)
        return int(b + c * cw), int(b + r * ch)

    def play(self):
        self.start()
        self.step = "game seen"
        model = self.wait_model("the instruction screen", lambda m: m.find("按任意键开始游戏"), 60)
        picture = self.shot("instructions")
        self.expect_texts(picture, model, ["Tovalin", "游戏说明：", "方向键控制玩家移动，空格射击",
                                           "BUFF说明：", "F 10秒火力全开", "L 生命+1",
                                           "按任意键开始游戏"])

        self.step = "key"
        self.key("x")
        self.wait_model("the playfield", lambda m: m.text(20).startswith("=" * 21))
        self.key("Left")
        self.wait_model("Left moving the ship", lambda m: m.nose() == (15, 9))
        self.key("Right", "Right")
        self.wait_model("Right moving the ship", lambda m: m.nose() == (15, 11))
        self.key("Up")
        self.wait_model("Up moving the ship", lambda m: m.nose() == (14, 11))
        self.key("Down")
        self.wait_model("Down moving the ship", lambda m: m.nose() == (15, 11))
        self.key("space")
        self.wait_model("space firing", lambda m: any(m.glyph[r][11] == "|" for r in range(15)))
        # Cells that did not change while the picture was taken: the ship, enemies between steps.
        self.step = "play"
        counts = {"*": 0, "#": 0, "|": 0}
        # A moving screen: on a busy machine an emulator may lag the game by more than the wait,
        # so a picture that misses a cell is taken again, up to three times; a cell drawn wrong
        # in each of them fails.
        for attempt in range(3):
            before = self.model()
            picture = self.shot("playing", settle=False)
            try:
                self.colours(picture, before, self.model(), counts)
                break
            except Failure:
                counts = {"*": 0, "#": 0, "|": 0}
                if attempt == 2:
                    raise

        # To the prompt: up to just below the enemies' band, sweeping and firing, so that the
        # enemies fall onto the ship and bullets are in flight when the game ends (nothing moves
        # at the prompt). Once more (y) if none was: up to five games, for on a busy machine the
        # keys come late and fewer bullets fly (the picture taken during play seldom shows one:
        # a bullet moves while it is taken).
        games = 5
        for game in range(games):
            end = time.monotonic() + 90
            self.key(*["Up"] * 9)
            while "GAME OVER" not in self.model().text(1):
                if self.game_ended() is not None:
                    raise Failure(f"the game ended (status {self.game_ended()}) before its game over")
                if time.monotonic() > end:
                    raise Failure("no game over within 90 s")
                self.key(*(["Left", "space"] * 9 + ["Right", "space"] * 9))
            model = self.model()
            if any(model.glyph[r][c] == "|" for r in range(20) for c in range(20)) or game == games - 1:
                break
            self.key("y")
            self.wait_model("a new game", lambda m: "GAME OVER" not in m.text(1))
        self.step = "game over"
        a = self.shot("A")
        self.expect_texts(a, model, ["得分：", "生命：", "可用子弹：", "子弹速度：（ms/格）",
                                     "敌人数量：", "敌人速度：（ms/格）", "=" * 21])
        # Bright red has less than a third of white's luminance, on any terminal: the prompt is
        # measured in its own colour, the red channel.
        self.expect_texts(a, model, ["GAME OVER", "One More? Y/N"], measure=lambda p: p[0])
        for r in range(20):
            self.expect_visible(a, r, 20, 20, f"the wall on row {r}")
        for r in (9, 11, 13, 15, 17, 19):  # the value right of each label
            cells = [c for c in range(22, COLS) if model.glyph[r][c] and model.glyph[r][c] in "-0123456789"]
            if not cells:
                raise Failure(f"no value on panel row {r}: {model.text(r).rstrip()!r}")
            self.expect_visible(a, r, cells[0], cells[-1], f"the value on panel row {r}")
        self.colours(a, model, self.model(), counts)
        if counts["*"] < 3 or counts["#"] < 1 or counts["|"] < 1:
            raise Failure(f"too few cells to check colours: {counts}")

        # Scribbled over, then repainted whole: the same picture as the updates left.
        self.step = "repaint"
        with open(os.path.join(self.work, "tty")) as f:
            tty = f.read().strip()
        with open(tty, "w") as device:
            for r in range(1, 30, 3):
                # ASCII: mlterm leaves a wide character's cell in its own background after an
                # erase in another, which is mlterm's picture, not the game's.
                device.write(f"\x1b[{r};1H\x1b[0mscribble \x1b[7m over \x1b[0m the game " * 3)
        time.sleep(0.3)
        os.kill(self.game_pid(), signal.SIGWINCH)
        b = self.shot("B")
        if a.raw != b.raw:
            differ = sum(1 for i in range(0, len(a.pixels), 3) if a.pixels[i:i + 3] != b.pixels[i:i + 3])
            raise Failure(f"the repaint differs from the picture the updates left: {differ} pixels")
        score = re.search(r"得分：\s*(-?\d+)", model.text(19))
        if not score:
            raise Failure(f"no score on the panel: {model.text(19).rstrip()!r}")

        self.step = "exit"
        self.key("n")
        end = time.monotonic() + 30
        while self.game_ended() is None:
            if time.monotonic() > end:
                raise Failure("the game did not end within 30 s of n")
            time.sleep(0.05)
        self.step = "the shell's screen after the game"
        self.check_shell_screen(self.model(), score.group(1))

    def check_shell_screen(self, model, score):
        """After the game: the shell's lines where they were, the summary line below them, every
        other cell blank, and in the picture the blank cells in the emulator's own background and
        the text in its own colours (its background, its text colour and blends of the two)."""
        picture = self.shot("after")
        if model.main is not None:
            raise Failure("the game left the terminal on its alternate screen")
        k = len(self.shell_lines)
        for r, line in enumerate(self.shell_lines):
            if model.text(r).rstrip() != line:
                raise Failure(f"row {r} of the shell's screen is {model.text(r).rstrip()!r}, not {line!r}")
        summary = model.text(k).rstrip()
        if not summary.startswith("EXIT") or not re.search(rf"得分：\s*{score}(?!\d)", summary):
            raise Failure(f"the summary line (row {k}) is {summary!r}, not EXIT with the score {score}")
        for r in range(k + 1, ROWS):
            if model.text(r).strip():
                raise Failure(f"the game's row {r} stays on the shell's screen: {model.text(r).rstrip()!r}")

        b = self.spec["border"]
        cells = [picture.at(x, y) for y in range(b, picture.height - b, 3)
                 for x in range(b, picture.width - b, 3)]
        background = statistics.mode(cells)
        text_rows = {r: model.text(r).rstrip() for r in range(k + 1)}
        ink = [p for r, line in text_rows.items()
               for p in self.band(picture, r, 0, sum(width_of(c) for c in line) - 1)]
        text_colour = max(ink, key=lambda p: distance(p, background))
        for r in range(ROWS):
            width = sum(width_of(c) for c in text_rows.get(r, ""))
            if width:
                self.expect_visible(picture, r, 0, width - 1, f"row {r} of the shell's screen")
                for p in self.band(picture, r, 0, width - 1):
                    if distance_to_segment(p, background, text_colour) > 48:
                        raise Failure(f"row {r} of the shell's screen shows {p}, not the emulator's "
                                      f"own colours (background {background}, text {text_colour})")
            for first, last in ((width, COLS - 1),) if r != model.row else (
                    (width, model.col - 2), (model.col + 2, COLS - 1)):  # not the cursor's cell
                if first > last:
                    continue
                wrong = [p for p in self.band(picture, r, first, last) if p != background]
                if wrong:
                    raise Failure(f"row {r}, columns {first}-{last} of the shell's screen: {len(wrong)} "
                                  f"pixels not the emulator's background {background}, e.g. {wrong[0]}")

    def stop(self):
        with open(self.path("close"), "w"):
            pass  # the shell after the game ends its wait
        # The game and script(1) live in the emulator's terminal session, not its process group:
        # the game is ended by its pid, and script ends with it.
        try:
            pid = self.game_pid()
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                if not f.read().startswith(self.binary.encode()):
                    raise ValueError("the pid is another process's now")
            os.kill(pid, signal.SIGTERM)
            for _ in range(50):
                os.kill(pid, 0)
                time.sleep(0.02)
            os.kill(pid, signal.SIGKILL)
        except (OSError, ValueError):
            pass  # ended already, or never started
        if self.process is not None and self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)


def distance(p, q):
    return sum((p[i] - q[i]) ** 2 for i in range(3)) ** 0.5


def distance_to_segment(p, a, b):
    """How far the colour p is from the nearest blend of the colours a and b."""
    ab = [b[i] - a[i] for i in range(3)]
    length = sum(v * v for v in ab)
    t = 0 if length == 0 else max(0.0, min(1.0, sum((p[i] - a[i]) * ab[i] for i in range(3)) / length))
    return distance(p, [a[i] + t * ab[i] for i in range(3)])


def hue(p):
    r, g, b = p
    top = max(p)
    if top < 60:
        return "dark"
    if r > 1.6 * g and r > 1.6 * b:
        return "red"
    if g > 1.6 * r and g > 1.4 * b:
        return "green"
    if g > 1.6 * r and b > 1.6 * r:
        return "cyan"
    return "other"


XVFB_STARTS = threading.Lock()


def start_xvfb(display):
    """Starts an Xvfb and waits until it takes clients; returns (process, display name). Without
    a display number, the server takes the first free one itself and says which (-displayfd)
    once it listens."""
    args = ["Xvfb", "-screen", "0", "1800x900x24", "-nolisten", "tcp", "-noreset"]
    errors = tempfile.TemporaryFile()
    if display is not None:
        process = subprocess.Popen(args[:1] + [":" + display] + args[1:], stdout=subprocess.DEVNULL,
                                   stderr=errors)
        name = ":" + display
    else:
        read, write = os.pipe()
        process = subprocess.Popen(args + ["-displayfd", str(write)], pass_fds=(write,),
                                   stdout=subprocess.DEVNULL, stderr=errors)
        os.close(write)
        number = b""
        end = time.monotonic() + 60
        while not number.endswith(b"\n") and time.monotonic() < end:
            ready, _, _ = select.select([read], [], [], max(0.0, end - time.monotonic()))
            if not ready:
                break
            more = os.read(read, 32)
            if not more:
                break  # the server ended
            number += more
        os.close(read)
        name = ":" + number.decode().strip()
    end = time.monotonic() + 60
    while time.monotonic() < end and process.poll() is None and name != ":":
        probe = subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=name),
                               capture_output=True, timeout=30)
        if probe.returncode == 0:
            errors.close()
            return process, name
        time.sleep(0.1)
    process.kill()
    process.wait()
    errors.seek(0)
    said = errors.read().decode(errors="replace").strip().splitlines()
    errors.close()
    raise Failure(f"start of Xvfb: {'display ' + name if name != ':' else 'no display'} did not take "
                  f"clients within 60 s" + (f" ({said[-1]})" if said else ""))


def start_xvfb_retrying(display, attempts=3):
    """start_xvfb, one at a time in this process, and again on a failed start: an Xvfb that
    another process starts at the same moment may reach for the same display number, and the
    loser gives up."""
    for attempt in range(attempts):
        try:
            with XVFB_STARTS:
                return start_xvfb(display)
        except Failure:
            if attempt == attempts - 1:
                raise


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    names = sys.argv[2:] or list(EMULATORS)
    missing = [t for t in TOOLS if shutil.which(t) is None]
    if not missing and CJK_FONT not in subprocess.run(["fc-list"], capture_output=True, text=True).stdout:
        missing.append("the font " + CJK_FONT + " (fonts-noto-cjk)")
    if missing:
        print("terminal matrix: missing " + ", ".join(missing))
        return 1 if os.environ.get("CI") == "true" else 77
    displays = os.environ.get("TOVALIN_X_DISPLAYS", "").split() or [None] * len(names)
    if len(displays) < len(names):
        print("terminal matrix: fewer displays than emulators")
        return 2

    results = {}
    keep = os.environ.get("TOVALIN_MATRIX_KEEP")

    def run_emulator(name, display):
        try:
            xvfb, display_name = start_xvfb_retrying(display)
        except Failure as e:
            results[name] = [(name, str(e))]
            return
        outcome = []
        try:
            for theme in EMULATORS[name]["themes"]:
                work = tempfile.mkdtemp(prefix=f"tovalin-{name}-")
                run = Run(binary, name, theme, display_name, work)
                started = time.monotonic()
                try:
                    run.play()
                    label = run.label
                    if run.spec.get("late_size"):
                        with open(run.path("start-size")) as f:
                            label += f" (its size at the game's start: {f.read().strip()})"
                    outcome.append((label, None, time.monotonic() - started))
                except (Failure, OSError) as e:
                    outcome.append((run.label, f"{run.step}: {e}", time.monotonic() - started))
                    if keep:
                        os.makedirs(keep, exist_ok=True)
                        for shot, data in run.shots.items():
                            with open(os.path.join(keep, f"{name}-{theme.replace(' ', '-')}-{shot}.ppm"),
                                      "wb") as f:
                                f.write(data)
                finally:
                    run.stop()
                    shutil.rmtree(work, ignore_errors=True)
        finally:
            xvfb.terminate()
            xvfb.wait()
        results[name] = outcome

    threads = [threading.Thread(target=run_emulator, args=(n, d)) for n, d in zip(names, displays)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    failed = False
    for name in names:
        for entry in results.get(name, [(name, "did not run", 0)]):
            label, error = entry[0], entry[1]
            seconds = entry[2] if len(entry) > 2 else 0
            print(f"{'ok  ' if error is None else 'FAIL'} {label} ({seconds:.1f} s)"
                  + ("" if error is None else f": {error}"))
            failed = failed or error is not None
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
