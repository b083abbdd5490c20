// SPDX-License-Identifier: MIT
// The game in its web page, in headless Chromium, as a player meets it: at a desktop window
// with the keyboard, and at a phone's size with the touch controls. The screen is read through
// xterm.js's buffer API, cell by cell; a screenshot of each case is kept beside the page
// (e2e-CASE.png). Every case also checks that the page raised no error and fetched nothing
// from anywhere but this test's server.
//   node e2e.mjs BUILD_WEB_DIR
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from './serve.mjs';

const dir = process.argv[2] ?? '../build-web';
const server = await serve(dir, 0);
const origin = `http://127.0.0.1:${server.address().port}`;
// Playwright starts it on a new, empty profile (its own --user-data-dir) each time.
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
let failed = false;
const check = (ok, what) => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failed = true;
};

// What a test reads of the page: the terminal's cells, the ship, the panel, the prompt.
function screenOf(page) {
  const t = {
    // A row as a player reads it: a wide character once, in two columns.
    row: (r) => page.evaluate((r) => {
      const line = window.tovalinTerm.buffer.active.getLine(r);
      let text = '';
      for (let c = 0; c < window.tovalinTerm.cols; ++c) {
        const cell = line.getCell(c);
        if (cell.getWidth() === 0) continue;
        text += cell.getChars() === '' ? ' ' : cell.getChars();
      }
      return text.trimEnd();
    }, r),
    cell: (r, c) => page.evaluate(([r, c]) =>
      window.tovalinTerm.buffer.active.getLine(r).getCell(c).getChars(), [r, c]),
    // A cell's colours as xterm.js holds them, as "[fg,bg]": palette numbers, -1 for the
    // terminal's own.
    colours: (r, c) => page.evaluate(([r, c]) => {
      const cell = window.tovalinTerm.buffer.active.getLine(r).getCell(c);
      return JSON.stringify([cell.isFgPalette() ? cell.getFgColor() : -1,
                             cell.isBgPalette() ? cell.getBgColor() : -1]);
    }, [r, c]),
    // Whether a bullet is in column c above row 15, read in one go: a row-by-row scan can miss
    // a bullet that steps up past it between two reads.
    bulletIn: (c) => page.evaluate((c) => {
      for (let r = 0; r < 15; ++r) {
        if (window.tovalinTerm.buffer.active.getLine(r).getCell(c).getChars() === '|') return true;
      }
      return false;
    }, c),
    // The ship's nose: a "*" with a wing on each side one row below.
    ship: () => page.evaluate(() => {
      const at = (r, c) => window.tovalinTerm.buffer.active.getLine(r)?.getCell(c)?.getChars();
      for (let r = 0; r < 19; ++r) {
        for (let c = 1; c < 19; ++c) {
          if (at(r, c) === '*' && at(r + 1, c - 1) === '*' && at(r + 1, c + 1) === '*') return { r, c };
        }
      }
      return null;
    }),
    text: () => page.evaluate(() => {
      const lines = [];
      for (let r = 0; r < window.tovalinTerm.rows; ++r) {
        lines.push(window.tovalinTerm.buffer.active.getLine(r).translateToString(true));
      }
      return lines.join('\n');
    }),
    score: async () => Number(/得分：\s*(-?\d+)/.exec(await t.text())?.[1]),
    lives: async () => Number(/生命：\s*(-?\d+)/.exec(await t.text())?.[1]),
    prompt: async () => (await t.text()).includes('One More? Y/N'),
    until: async (test, ms = 5000) => {
      const end = Date.now() + ms;
      while (Date.now() < end) {
        if (await test()) return true;
        await page.waitForTimeout(20);
      }
      return false;
    },
    focused: () => page.evaluate(() => document.activeElement === window.tovalinTerm.textarea),
    // Every element the selector names is shown / none of them is.
    shown: (selector) => page.locator(selector).evaluateAll((all) =>
      all.length > 0 && all.every((e) => e.checkVisibility({ visibilityProperty: true }))),
    hidden: (selector) => page.locator(selector).evaluateAll((all) =>
      all.every((e) => !e.checkVisibility({ visibilityProperty: true }))),
  };
  return t;
}

// Plays with keys typed into the terminal until the game-over prompt shows: the ship goes up
// under the enemies' rows and waits under the nearest one, after scoring `points` by shooting.
function playUntilPrompt(page, points = 0) {
  return page.evaluate(async (points) => {
    const term = window.tovalinTerm;
    const at = (r, c) => term.buffer.active.getLine(r)?.getCell(c)?.getChars() ?? '';
    const text = () => {
      let all = '';
      for (let r = 0; r < term.rows; ++r) all += term.buffer.active.getLine(r).translateToString(true) + '\n';
      return all;
    };
    const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
    const end = performance.now() + 45000;
    while (performance.now() < end) {
      if (text().includes('One More? Y/N')) return true;
      let ship = null;
      for (let r = 0; r < 19 && !ship; ++r) {
        for (let c = 1; c < 19; ++c) {
          if (at(r, c) === '*' && at(r + 1, c - 1) === '*' && at(r + 1, c + 1) === '*') ship = { r, c };
        }
      }
      if (ship === null) { await sleep(20); continue; }
      if (ship.r > 5) { term.input('\x1b[A', true); await sleep(30); continue; }
      let target = null;
      for (let r = 0; r < ship.r; ++r) {
        for (let c = 0; c < 20; ++c) {
          if (at(r, c) === '#' && (target === null || Math.abs(c - ship.c) < Math.abs(target - ship.c))) target = c;
        }
      }
      const score = Number(/得分：\s*(-?\d+)/.exec(text())?.[1]);
      if (target !== null && target < ship.c && ship.c > 1) term.input('\x1b[D', true);
      else if (target !== null && target > ship.c && ship.c < 18) term.input('\x1b[C', true);
      else if (target === ship.c && score < points) term.input(' ', true);
      await sleep(50);
    }
    return false;
  }, points);
}

// Each element's box lies inside the window.
const insideWindow = (page, selectors) => page.evaluate((selectors) => selectors.every((s) =>
  [...document.querySelectorAll(s)].every((e) => {
    const box = e.getBoundingClientRect();
    if (box.width === 0 && box.height === 0) return true;  // not shown
    return box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;
  })), selectors);
const gameArea = ['h1', '#legend', '.xterm-screen', '#end', '.pad button'];

async function pageShows(page, t) {
  check((await page.locator('h1').textContent()) === 'Tovalin', 'the page shows the title');
  const legend = await page.evaluate(() => {
    const e = document.getElementById('legend');
    return { text: e.textContent, lines: Math.round(e.getBoundingClientRect().height /
                                                    parseFloat(getComputedStyle(e).lineHeight)) };
  });
  check(['移动', 'move', '空格', 'fire', '退出', 'quit'].every((w) => legend.text.includes(w)) &&
        legend.lines === 1, `the key legend, Chinese and English, on one line: "${legend.text}"`);
  check(await t.until(async () => (await t.row(15)) === '按任意键开始游戏'),
        'the instruction screen shows "按任意键开始游戏" on row 15');
  check(await t.focused(), 'the terminal has the focus on load');
  check(await insideWindow(page, gameArea) && await page.evaluate(() =>
    document.documentElement.scrollHeight <= innerHeight && document.documentElement.scrollWidth <= innerWidth),
        'the whole game area is inside the window, with nothing to scroll');
}

const cases = [
  {
    name: 'desktop',
    context: { viewport: { width: 1000, height: 640 } },
    run: async (page, t) => {
      await pageShows(page, t);
      check(await page.evaluate(() => window.tovalinRenderer === 'webgl' &&
                                      document.querySelector('.xterm-screen canvas') !== null),
            'the WebGL renderer draws (software WebGL2 in headless Chromium)');
      const grid = await page.evaluate(() => [window.tovalinTerm.cols, window.tovalinTerm.rows]);
      check(grid[0] === 100 && grid[1] === 30, `a roomy window gets the 100 x 30 grid (${grid})`);
      const centred = await page.evaluate(() => {
        const box = document.querySelector('.xterm-screen').getBoundingClientRect();
        return Math.abs(box.left - (innerWidth - box.right)) <= 2;
      });
      check(centred, 'the terminal is centred');
      check((await t.hidden('#fire')) && (await t.hidden('#arrows')),
            'no touch controls with a mouse');
      check((await t.row(0)) === 'Tovalin', 'row 0 is the title');
      check((await t.colours(0, 0)) === '[15,0]', 'the title is bright white on black');
      check((await t.colours(8, 0)) === '[14,0]', 'the F line is bright cyan on black');
      check(await page.evaluate(() =>
        window.tovalinTerm.buffer.active.getLine(1).getCell(0).getWidth() === 2),
            'a Chinese character takes two columns');

      await page.keyboard.press('x');
      check(await t.until(async () => (await t.row(20)).startsWith('='.repeat(21))),
            'a key starts the game: the bottom rule is drawn');
      check((await t.cell(15, 10)) === '*' && (await t.cell(16, 9)) === '*' && (await t.cell(16, 11)) === '*',
            'the ship stands at its start');
      check((await t.row(19)).includes('得分：  0'), 'the panel shows the score');
      check((await t.colours(15, 10)) === '[10,0]', 'the ship is bright green on black');
      check(JSON.parse(await t.colours(3, 3))[1] === 0 && JSON.parse(await t.colours(25, 90))[1] === 0,
            'blanks in the field and beyond the game are black');
      check((await t.row(17)).includes('生命：  5'), 'the panel shows the lives');
      check((await t.row(9)).includes('敌人速度：（ms/格）300'), 'the panel shows the enemy speed');

      await page.keyboard.press('ArrowLeft');
      check(await t.until(async () => (await t.cell(15, 9)) === '*'), 'ArrowLeft moves the ship');
      await page.keyboard.press('Space');
      check(await t.until(() => t.bulletIn(9), 2000), 'Space fires a bullet');
      for (const key of ['ArrowDown', 'ArrowDown', 'PageDown', 'End']) await page.keyboard.press(key);
      check(await page.evaluate(() => scrollX === 0 && scrollY === 0), 'keys never scroll the page');

      await page.evaluate(() => document.activeElement.blur());
      await page.click('h1');
      check(await t.focused(), 'a click anywhere gives the terminal the focus back');

      const font = await page.evaluate(() => window.tovalinTerm.options.fontSize);
      await page.setViewportSize({ width: 720, height: 420 });
      await page.waitForTimeout(200);
      const after = await page.evaluate(() =>
        [window.tovalinTerm.cols, window.tovalinTerm.rows, window.tovalinTerm.options.fontSize]);
      check(after[0] === 100 && after[1] === 30 && after[2] < font && await insideWindow(page, gameArea),
            `a smaller window shrinks the font (${font} -> ${after[2]} px), not the grid`);
      await page.setViewportSize({ width: 1000, height: 640 });
      await page.waitForTimeout(200);
    },
  },
  {
    name: 'phone',
    context: { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true },
    run: async (page, t, context, requests) => {
      await pageShows(page, t);
      const grid = await page.evaluate(() => [window.tovalinTerm.cols, window.tovalinTerm.rows]);
      check(grid[0] === 44 && grid[1] === 24, `a phone gets the 44 x 24 grid (${grid})`);
      check((await t.row(7)).startsWith('BUFF说明：') && (await t.row(7)).length > 'BUFF说明：'.length + 10,
            'on 44 columns the long instruction line wraps onto row 7');
      check(await page.evaluate(() => window.tovalinTerm.textarea.getAttribute('inputmode') === 'none'),
            'focusing the terminal raises no on-screen keyboard (inputmode="none")');
      check(await t.shown('#fire') && (await t.hidden('.yn')), 'the touch controls show, y and n do not');

      await page.tap('#fire');
      check(await t.until(async () => (await t.ship()) !== null), 'a tap on fire starts the game');
      await page.tap('#fire');
      check(await t.until(() => t.bulletIn(10), 2000), 'a tap on fire fires');

      // A held button, as a finger holds it: touch down, 700 ms, touch up.
      const cdp = await context.newCDPSession(page);
      const hold = async (selector, ms) => {
        const box = await page.locator(selector).boundingBox();
        const point = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [point] });
        await page.waitForTimeout(ms);
        await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
      };
      const before = await t.ship();
      await hold('[data-key="D"]', 700);
      await page.waitForTimeout(300);
      const moved = before.c - (await t.ship()).c;
      check(moved >= 5, `holding ← for 700 ms moves the ship ${moved} cells (at least 5)`);

      // In application cursor mode the buttons send what the keyboard sends there.
      await page.evaluate(() => {
        window.sentKeys = [];
        window.tovalinTerm.onData((data) => window.sentKeys.push(data));
        window.tovalinTerm.write('\x1b[?1h');
      });
      const x = (await t.ship()).c;
      await page.tap('[data-key="C"]');
      check(await t.until(async () => (await t.ship())?.c === x + 1) &&
            await page.evaluate(() => window.sentKeys.join('') === '\x1bOC'),
            '→ sends ESC O C in application cursor mode, and the ship moves right');
      await page.evaluate(() => window.tovalinTerm.write('\x1b[?1l'));

      check(await playUntilPrompt(page), 'the game-over prompt comes');
      check(await t.until(async () => await t.shown('.yn') && (await t.hidden('#fire'))),
            'at the prompt the y and n buttons show in place of the others');
      await page.tap('.yn[data-bytes="y"]');
      check(await t.until(async () => !(await t.prompt()) && (await t.lives()) === 5 &&
                                      (await t.ship())?.c === 10),
            '"y" starts a new game: the prompt goes, 5 lives, the ship at its start');
      check(await t.until(async () => await t.shown('#fire') && (await t.hidden('.yn'))),
            'after "y" the arrows and fire are back');

      check(await playUntilPrompt(page, 1), 'the next game scores and ends at the prompt');
      const score = await t.score();
      await page.tap('.yn[data-bytes="n"]');
      check(await t.until(async () => await t.shown('#again')) &&
            (await t.text()).includes('EXIT'), '"n" ends the game: "EXIT", and the play-again button');
      const shown = await page.locator('#score').textContent();
      check(score >= 1 && shown === String(score), `the final score shown is the game's: ${shown} (panel ${score})`);
      check(await insideWindow(page, gameArea), 'the final score and the button are inside the window');

      await context.setOffline(true);
      const asked = requests.length;
      await page.tap('#again');
      check(await t.until(async () => (await t.row(15)) === '按任意键开始游戏'),
            '"Play again" shows the instruction screen, with no network');
      check(requests.length === asked, 'a new game fetches nothing');
      check(await t.focused() && (await t.hidden('#again')), 'the terminal has the focus again');
      await page.tap('#fire');
      check(await t.until(async () => (await t.ship())?.c === 10 && (await t.lives()) === 5),
            'the new game plays');
    },
  },
  {
    // The score table in localStorage: each game is recorded, and the best survives a reload.
    name: 'scores',
    context: { viewport: { width: 1000, height: 640 } },
    run: async (page, t) => {
      const storedGames = () => page.evaluate(() => (localStorage.getItem('tovalin.scores') ?? '')
        .split('\n').filter((l) => /^\d+\t/.test(l)).length);
      await page.evaluate(() => localStorage.setItem('tovalin.scores',
        '# tovalin scores 1\n77\t2026-01-01T10:00:00+00:00\n'));
      for (const round of ['before', 'after']) {
        if (round === 'after') await page.reload();
        check(await t.until(async () => (await t.row(15)) === '按任意键开始游戏'),
              `the instruction screen ${round} the reload`);
        await page.keyboard.press('x');
        check(await playUntilPrompt(page), `a whole game ${round} the reload`);
        check(await t.until(async () => (await t.row(4)).slice(22) === '最高分：77'),
              `the prompt ${round} the reload shows the stored best "最高分：77"`);
        const games = round === 'before' ? 2 : 3;
        check((await storedGames()) === games, `the table holds ${games} games`);
      }
    },
  },
  {
    name: 'dom',
    path: '/?renderer=dom',
    context: { viewport: { width: 1000, height: 640 } },
    run: async (page, t) => {
      check(await page.evaluate(() => window.tovalinRenderer === 'dom' &&
                                      document.querySelector('.xterm-rows').childElementCount === 30),
            'on request, the DOM renderer draws');
      check(await t.until(async () => (await t.row(15)) === '按任意键开始游戏'),
            'the instruction screen shows');
      await page.keyboard.press('ArrowRight');
      check(await t.until(async () => (await t.ship())?.c === 11), 'an arrow key starts the game and moves the ship');
      check(await insideWindow(page, gameArea), 'the game area is inside the window');
    },
  },
];

try {
  for (const test of cases) {
    console.log(`-- ${test.name}`);
    const context = await browser.newContext(test.context);
    const page = await context.newPage();
    const errors = [];
    const requests = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
    context.on('request', (r) => requests.push(r.url()));
    await page.goto(`${origin}${test.path ?? '/'}`);
    try {
      await test.run(page, screenOf(page), context, requests);
    } catch (e) {
      check(false, `${test.name} ran to its end: ${e.stack}`);
    }
    await page.screenshot({ path: join(dir, `e2e-${test.name}.png`) });
    check(errors.length === 0, `no errors on the page${errors.length ? ': ' + errors.join('; ') : ''}`);
    const away = requests.filter((u) => !u.startsWith(`${origin}/`) && !u.startsWith('data:'));
    check(away.length === 0, `nothing fetched from elsewhere${away.length ? ': ' + away.join(' ') : ''}`);
    await context.close();
  }
} finally {
  await browser.close();
  server.close();
}
process.exit(failed ? 1 : 0);
