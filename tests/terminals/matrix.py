#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The real game in real X11 terminal emulators, on their default colours and on a dark setting.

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
    (SIGWINCH) after the screen was scribbled over through the terminal's device.

Exit status 0 when all runs pass, 1 when one fails, 77 when a tool is missing (a failure under
CI=true). TOVALIN_X_DISPLAYS ("71 72 73") names the X displays to use; otherwise Xvfb picks free
ones. Screenshots of a failed run stay in TOVALIN_MATRIX_KEEP (a folder), when set.
"""
import os
import re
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

# How each emulator is started, on its own colours and on a dark setting, and the size of its
# border around the cells in pixels.
EMULATORS = {
    "xterm": {
        "command": ["xterm", "-geometry", "100x30+0+0", "-fa", CJK_FONT, "-fs", "10",
                    "-xrm", "XTerm*allowSendEvents: false"],
        "dark": ["-rv"], "run": ["-e"], "border": 2,
    },
    "urxvt": {
        "command": ["urxvt", "-geometry", "100x30+0+0", "+sb", "-fn", "xft:" + CJK_FONT + ":pixelsize=14"],
        "dark": ["-rv"], "run": ["-e"], "border": 2,
    },
    "mlterm": {
        # The font is named in ~/.mlterm/aafont (see Run.start).
        "command": ["mlterm", "--geometry=100x30+0+0", "--sb=false", "--fontsize=14", "--lsp=4"],
        "dark": ["--fg=white", "--bg=black"], "run": ["-e"], "border": 2,
    },
}
TOOLS = ["Xvfb", "xterm", "urxvt", "mlterm", "xdotool", "import", "script", "fc-list"]


class Failure(Exception):
    pass


# ---------------------------------------------------------------------------------------------
# What the game drew, from the bytes it wrote: cursor moves, colours, erase, UTF-8 text.

def width_of(ch):
    return 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1


class Model:
    def __init__(self):
        self.glyph = [[" "] * COLS for _ in range(ROWS)]
        self.fg = [[39] * COLS for _ in range(ROWS)]
        self.row = self.col = 0
        self.cur_fg = 39

    def feed(self, text):
        i = 0
        n = len(text)
        while i < n:
            ch = text[i]
            if ch == "\x1b":
                m = re.compile(r"\x1b\[(\??)([0-9;]*)([A-Za-z])").match(text, i)
                if not m:
                    i += 1
                    continue
                self.control(m.group(1), m.group(2), m.group(3))
                i = m.end()
                continue
            i += 1
            if ch == "\r":
                self.col = 0
            elif ch == "\n":
                self.row = min(self.row + 1, ROWS - 1)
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
        if private:
            return
        nums = [int(p) if p else 0 for p in params.split(";")] if params else [0]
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
        elif final == "J" and nums[0] == 2:
            self.glyph = [[" "] * COLS for _ in range(ROWS)]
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
    model = Model()
    with open(log_path, "rb") as f:
        model.feed(f.read().decode("utf-8", "replace"))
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
    def __init__(self, binary, name, dark, display, work):
        self.binary, self.name, self.dark, self.display = binary, name, dark, display
        self.work = work
        self.spec = EMULATORS[name]
        self.label = f"{name} {'dark' if dark else 'default colours'}"
        self.env = dict(os.environ, DISPLAY=display, LC_ALL="C.UTF-8", HOME=work)
        self.env.pop("NO_COLOR", None)
        self.process = None
        self.window = None
        self.shots = {}

    def log(self):
        return os.path.join(self.work, "out")

    def model(self):
        return read_model(self.log())

    def wait_model(self, what, test, seconds=10.0):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if os.path.exists(self.log()):
                model = self.model()
                if test(model):
                    return model
            time.sleep(0.05)
        raise Failure(f"{what}: not seen within {seconds} s")

    def start(self):
        os.makedirs(os.path.join(self.work, ".mlterm"))
        with open(os.path.join(self.work, ".mlterm", "aafont"), "w") as f:
            for charset in ("DEFAULT", "ISO10646_UCS4_1", "ISO10646_UCS4_1_BIWIDTH"):
                f.write(f"{charset} = {CJK_FONT}\n")
        game = os.path.join(self.work, "game.sh")
        inner = os.path.join(self.work, "inner.sh")
        with open(inner, "w") as f:
            f.write(f"#!/bin/sh\necho $$ > '{self.work}/pid'\nexec '{self.binary}' --seed 11\n")
        with open(game, "w") as f:
            f.write(f"#!/bin/sh\ntty > '{self.work}/tty'\n"
                    f"exec script -q -f -E never -O '{self.log()}' -c '{inner}'\n")
        os.chmod(game, 0o755)
        os.chmod(inner, 0o755)
        command = self.spec["command"] + (self.spec["dark"] if self.dark else []) + self.spec["run"] + [game]
        self.process = subprocess.Popen(command, env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        end = time.monotonic() + 15
        while time.monotonic() < end and self.window is None:
            out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)],
                                 env=self.env, capture_output=True, text=True).stdout.split()
            if not out:  # mlterm may not set the pid property
                out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                                     env=self.env, capture_output=True, text=True).stdout.split()
            if out:
                self.window = out[-1]
            else:
                time.sleep(0.1)
        if self.window is None:
            raise Failure("no window")

    def game_pid(self):
        with open(os.path.join(self.work, "pid")) as f:
            return int(f.read())

    def key(self, *names):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=self.env,
                       capture_output=True)
        subprocess.run(["xdotool", "key", "--delay", "15"] + list(names), env=self.env,
                       capture_output=True)

    def shot(self, name):
        time.sleep(0.4)  # the emulator draws what arrived
        data = subprocess.run(["import", "-window", self.window, "-depth", "8", "ppm:-"], env=self.env,
                              capture_output=True).stdout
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
        model = self.wait_model("the instruction screen", lambda m: m.find("按任意键开始游戏"))
        picture = self.shot("instructions")
        self.expect_texts(picture, model, ["Tovalin", "游戏说明：", "方向键控制玩家移动，空格射击",
                                           "BUFF说明：", "F 10秒火力全开", "L 生命+1",
                                           "按任意键开始游戏"])

        self.key("x")
        self.wait_model("the playfield", lambda m: m.text(20).startswith("=" * 21))
        self.key("Left")
        self.wait_model("Left moving the ship", lambda m: m.nose() == (15, 9), 3)
        self.key("Right", "Right")
        self.wait_model("Right moving the ship", lambda m: m.nose() == (15, 11), 3)
        self.key("Up")
        self.wait_model("Up moving the ship", lambda m: m.nose() == (14, 11), 3)
        self.key("Down")
        self.wait_model("Down moving the ship", lambda m: m.nose() == (15, 11), 3)
        self.key("space")
        self.wait_model("space firing",
                        lambda m: any(m.glyph[r][11] == "|" for r in range(15)), 3)
        # Cells that did not change while the picture was taken: the ship, enemies between steps.
        counts = {"*": 0, "#": 0, "|": 0}
        before = self.model()
        picture = self.shot("playing")
        self.colours(picture, before, self.model(), counts)

        # To the prompt: up to just below the enemies' band, sweeping and firing, so that the
        # enemies fall onto the ship and bullets are in flight when the game ends (nothing moves
        # at the prompt). Once more (y) if none was.
        for game in range(3):
            end = time.monotonic() + 40
            self.key(*["Up"] * 9)
            while "GAME OVER" not in self.model().text(1):
                if time.monotonic() > end:
                    raise Failure("no game over within 40 s")
                self.key(*(["Left", "space"] * 9 + ["Right", "space"] * 9))
            model = self.model()
            if any(model.glyph[r][c] == "|" for r in range(20) for c in range(20)) or game == 2:
                break
            self.key("y")
            self.wait_model("a new game", lambda m: "GAME OVER" not in m.text(1), 5)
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
        self.key("n")

    def stop(self):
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


def start_xvfb(display):
    """Starts an Xvfb; returns (process, display name)."""
    args = ["Xvfb", "-screen", "0", "1800x900x24", "-nolisten", "tcp", "-noreset"]
    if display is not None:
        process = subprocess.Popen(args[:1] + [":" + display] + args[1:], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        name = ":" + display
    else:
        read, write = os.pipe()
        process = subprocess.Popen(args + ["-displayfd", str(write)], pass_fds=(write,),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        number = os.read(read, 32).decode().strip()
        os.close(read)
        name = ":" + number
    end = time.monotonic() + 10
    while time.monotonic() < end:
        if subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=name),
                          capture_output=True).returncode == 0:
            return process, name
        time.sleep(0.1)
    process.kill()
    raise Failure(f"Xvfb on {name} did not start")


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
            xvfb, display_name = start_xvfb(display)
        except Failure as e:
            results[name] = [(name, str(e))]
            return
        outcome = []
        try:
            for dark in (False, True):
                work = tempfile.mkdtemp(prefix=f"tovalin-{name}-")
                run = Run(binary, name, dark, display_name, work)
                started = time.monotonic()
                try:
                    run.play()
                    outcome.append((run.label, None, time.monotonic() - started))
                except (Failure, OSError) as e:
                    outcome.append((run.label, str(e), time.monotonic() - started))
                    if keep:
                        os.makedirs(keep, exist_ok=True)
                        for shot, data in run.shots.items():
                            with open(os.path.join(keep, f"{name}-{int(dark)}-{shot}.ppm"), "wb") as f:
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
