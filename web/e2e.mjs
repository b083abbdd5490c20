// SPDX-License-Identifier: MIT
// The game in its web page, as a player meets it, in two engines: Debian's Chromium and
// Firefox ESR, both driven by puppeteer-core (Firefox over WebDriver BiDi), each case in a
// browser of its own on a fresh profile, with a window of the case's size and a real device
// scale factor (Chromium's --force-device-scale-factor, Firefox's devPixelsPerPx), never an
// emulated one. The screen is read through xterm.js's buffer API, cell by cell; a screenshot of
// each case is kept beside the page (e2e-ENGINE-CASE.png). Every case also checks that the page
// raised no error and fetched nothing from anywhere but this test's server. Before the
// browsers, the shipped files and the server are checked on their own.
//   node e2e.mjs BUILD_WEB_DIR [ENGINE...]   (engines: chromium firefox; default both)
// TOVALIN_NATIVE=PATH names a native build of the game, which verifies a replay recorded here.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { request as httpRequest } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateRawSync, inflateRawSync } from 'node:zlib';
import puppeteer from 'puppeteer-core';
import { serve } from './serve.mjs';

const dir = process.argv[2] ?? '../build-web';
const chosen = process.argv.slice(3);
let failed = false;
const check = (ok, what) => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failed = true;
};
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

// A browser window of `width` x `height` CSS px at a device scale factor of `scale`, with a
// touch screen for its only pointer when `touch`. Each engine's page comes back ready to go.
const engines = {
  chromium: async ({ width, height, scale = 1, touch = false }) => {
    const browser = await puppeteer.launch({
      browser: 'chrome',
      executablePath: '/usr/bin/chromium',
      headless: true,
      defaultViewport: null,
      args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
             '--disable-background-networking', '--disable-component-update', '--disable-sync',
             `--force-device-scale-factor=${scale}`],
    });
    const page = (await browser.pages())[0] ?? await browser.newPage();
    // The window's size, with no browser frame around it; a scale factor of 0 keeps the
    // browser's own (and hasTouch turns the touch screen on: pointer: coarse, touch events).
    await page.setViewport({ width, height, deviceScaleFactor: 0, hasTouch: touch });
    return { browser, page };
  },
  firefox: async ({ width, height, scale = 1, touch = false }) => {
    const browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: '/usr/bin/firefox-esr',
      headless: true,
      protocol: 'webDriverBiDi',
      defaultViewport: { width, height },
      extraPrefsFirefox: {
        'layout.css.devPixelsPerPx': String(scale),
        // A touch screen as the only pointer: (pointer: coarse), touch events.
        ...(touch ? { 'ui.primaryPointerCapabilities': 1, 'ui.allPointerCapabilities': 1,
                      'dom.w3c_touch_events.enabled': 1 } : {}),
        // Nothing from the network but this test's server.
        'network.captive-portal-service.enabled': false, 'browser.safebrowsing.malware.enabled': false,
        'browser.safebrowsing.phishing.enabled': false, 'app.update.enabled': false,
      },
    });
    const page = (await browser.pages())[0] ?? await browser.newPage();
    await page.setViewport({ width, height });
    return { browser, page };
  },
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
    // The instruction screen's last line, on whichever row the grid's width puts it.
    instructions: async () => (await t.text()).split('\n').some((r) => r.trimEnd() === '按任意键开始游戏'),
    until: async (test, ms = 5000) => {
      const end = Date.now() + ms;
      while (Date.now() < end) {
        if (await test()) return true;
        await sleep(20);
      }
      return false;
    },
    focused: () => page.evaluate(() => document.activeElement === window.tovalinTerm.textarea),
    // Every element the selector names is shown / none of them is.
    shown: (selector) => page.$$eval(selector, (all) =>
      all.length > 0 && all.every((e) => e.checkVisibility({ visibilityProperty: true }))),
    hidden: (selector) => page.$$eval(selector, (all) =>
      all.every((e) => !e.checkVisibility({ visibilityProperty: true }))),
  };
  return t;
}

// Plays with keys typed into the terminal until the game-over prompt shows: the ship stays low
// and shoots at the nearest enemy until it has scored `points`, then goes up under the enemies'
// rows and waits under the nearest one. True when the prompt came with `points` scored.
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
    const score = () => Number(/得分：\s*(-?\d+)/.exec(text())?.[1]);
    while (performance.now() < end) {
      if (text().includes('One More? Y/N')) return points === 0 || score() >= points;
      let ship = null;
      for (let r = 0; r < 19 && !ship; ++r) {
        for (let c = 1; c < 19; ++c) {
          if (at(r, c) === '*' && at(r + 1, c - 1) === '*' && at(r + 1, c + 1) === '*') ship = { r, c };
        }
      }
      if (ship === null) { await sleep(20); continue; }
      const scoring = score() < points;
      if (ship.r > 5 && !scoring) { term.input('\x1b[A', true); await sleep(30); continue; }
      let target = null;
      for (let r = 0; r < ship.r; ++r) {
        for (let c = 0; c < 20; ++c) {
          if (at(r, c) === '#' && (target === null || Math.abs(c - ship.c) < Math.abs(target - ship.c))) target = c;
        }
      }
      if (target !== null && target < ship.c && ship.c > 1) term.input('\x1b[D', true);
      else if (target !== null && target > ship.c && ship.c < 18) term.input('\x1b[C', true);
      if (scoring && target !== null && Math.abs(target - ship.c) <= 1) term.input(' ', true);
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

async function pageShows(page, t, oneLine = true) {
  check((await page.$eval('h1', (e) => e.textContent)) === 'Tovalin', 'the page shows the title');
  const legend = await page.evaluate(() => {
    const e = document.getElementById('legend');
    const style = getComputedStyle(e);
    return { text: e.textContent, size: parseFloat(style.fontSize),
             lines: Math.round(e.getBoundingClientRect().height / parseFloat(style.lineHeight)) };
  });
  check(['移动', 'move', '空格', 'fire', '暂停', 'pause', '退出', 'quit'].every((w) => legend.text.includes(w)) &&
        legend.size >= 14 && (legend.lines === 1 || !oneLine),
        `the key legend, Chinese and English, at ${legend.size} px on ${legend.lines} line(s): "${legend.text}"`);
  // On a grid narrower than the widest line, the line that wraps moves the lines after it down.
  const startRow = (await grid(page))[0] < 85 ? 16 : 15;
  check(await t.until(async () => (await t.row(startRow)) === '按任意键开始游戏'),
        `the instruction screen shows "按任意键开始游戏" on row ${startRow}`);
  check(await t.focused(), 'the terminal has the focus on load');
  check(await insideWindow(page, gameArea) && await page.evaluate(() =>
    document.documentElement.scrollHeight <= innerHeight && document.documentElement.scrollWidth <= innerWidth),
        'the whole game area is inside the window, with nothing to scroll');
}

// Whether the build's game knows the pause (its texts are in the module's data).
const gameHasPause = readFileSync(join(dir, 'tovalin.wasm')).includes(Buffer.from('暂停'));

// The contrast of a CSS colour "rgb(r, g, b)" against black, as WCAG computes it.
const contrastOnBlack = (css) => {
  const [r, g, b] = css.match(/[\d.]+/g).slice(0, 3).map((v) => {
    const c = Number(v) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return (0.2126 * r + 0.7152 * g + 0.0722 * b + 0.05) / 0.05;
};

const fontSize = (page) => page.evaluate(() => window.tovalinTerm.options.fontSize);
const grid = (page) => page.evaluate(() => [window.tovalinTerm.cols, window.tovalinTerm.rows]);
const focusedId = (page) => page.evaluate(() => document.activeElement?.id ?? '');

const desktop = { width: 1000, height: 640 };

// The layouts a player meets, each with touch where the device has it; the second size of a
// turned device is reached by turning it, without a reload.
const touchLayouts = [
  { width: 360, height: 640 }, { width: 390, height: 844 }, { width: 640, height: 360 },
  { width: 667, height: 375 }, { width: 740, height: 360 }, { width: 1024, height: 768 },
  { width: 1180, height: 820 }, { width: 768, height: 1024, turned: { width: 1024, height: 768 } },
];
const desktopLayouts = [{ width: 1280, height: 800 }, { width: 1920, height: 1080 }];

// Before the page's own scripts: the layout shifts as the browser reports them (Chromium), and
// the places of the page's parts when its markup has been read, for both engines.
const observeShifts = () => {
  window.shifts = 0;
  try {
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (!e.hadRecentInput) window.shifts += e.value;
    }).observe({ type: 'layout-shift', buffered: true });
  } catch { window.shifts = null; }  // an engine without the Layout Instability API
  document.addEventListener('DOMContentLoaded', () => {
    window.placesAtLoad = ['h1', '#legend', '#box', '#end', '.pad button']
      .flatMap((s) => [...document.querySelectorAll(s)]).map((e) => JSON.stringify(e.getBoundingClientRect()));
  });
};

// What a layout shows: the grid, the font, the controls the player can touch now and where
// each one's centre lands, the scroll extent, and whether anything moved since the markup was
// read.
const layoutNow = (page) => page.evaluate(() => {
  const within = (r, o) => r.left >= o.left && r.top >= o.top && r.right <= o.right && r.bottom <= o.bottom;
  const inside = (r) => within(r, { left: 0, top: 0, right: innerWidth, bottom: innerHeight });
  const grid = document.querySelector('.xterm-screen').getBoundingClientRect();
  const box = document.getElementById('box').getBoundingClientRect();
  const controls = [...document.querySelectorAll('.pad button, #again, #best, #retry')]
    .filter((e) => e.checkVisibility({ visibilityProperty: true }))
    .map((e) => {
      const r = e.getBoundingClientRect();
      const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
      return { name: e.id || e.dataset.key || e.dataset.bytes, width: r.width, height: r.height,
               inside: inside(r), hits: hit !== null && e.contains(hit) };
    });
  const texts = ['h1', '#legend', '#unkept', '#final'].map((s) => document.querySelector(s))
    .filter((e) => e.textContent !== '').every((e) => inside(e.getBoundingClientRect()));
  const places = ['h1', '#legend', '#box', '#end', '.pad button']
    .flatMap((s) => [...document.querySelectorAll(s)]).map((e) => JSON.stringify(e.getBoundingClientRect()));
  // What a portrait screen leaves unused between the terminal and the controls below it.
  const tops = [...document.querySelectorAll('.pad button')].filter((e) => e.checkVisibility())
    .map((e) => e.getBoundingClientRect().top);
  return {
    band: innerHeight > innerWidth && tops.length > 0 ? Math.round(Math.min(...tops) - grid.bottom) : 0,
    cols: window.tovalinTerm.cols, rows: window.tovalinTerm.rows, font: window.tovalinTerm.options.fontSize,
    gridInside: inside(grid) && within(grid, box), texts, controls, shifts: window.shifts,
    moved: window.placesAtLoad.filter((p, i) => p !== places[i]).length,
    scrolls: document.documentElement.scrollWidth > innerWidth || document.documentElement.scrollHeight > innerHeight,
  };
});

// Checks one layout as it stands: everything inside the window, every control's centre on the
// control itself and at least a finger's 44 x 44 px, nothing to scroll; and after a load,
// nothing moved from the markup to the first frame.
async function checkLayout(page, what, { touch, loaded }) {
  const l = await layoutNow(page);
  const bad = l.controls.filter((c) => !c.inside || !c.hits || c.width < 44 || c.height < 44);
  check(l.gridInside && l.texts && !l.scrolls,
        `${what}: the ${l.cols} x ${l.rows} grid at ${l.font} px, the title and the legend inside the window, nothing to scroll`);
  if (touch && l.band > 0) {
    check(l.band <= 48, `${what}: ${l.band} px between the terminal and the controls (48 at most)`);
  }
  check(l.controls.length >= (touch ? 6 : 0) && bad.length === 0,
        `${what}: ${l.controls.length} controls, each ${touch ? '44 px or more, ' : ''}its centre on itself` +
        `${bad.length ? ': not ' + JSON.stringify(bad) : ''}`);
  if (loaded) {
    check(l.moved === 0 && (l.shifts === null || l.shifts < 0.01),
          `${what}: nothing moved from load to the first frame (${l.moved} parts; layout shift ` +
          `${l.shifts === null ? 'not reported by this engine' : l.shifts.toFixed(4)})`);
  }
  return l;
}

// The states after a game, set as the page sets them, without playing one: a replay's controls,
// the prompt's y and n, then the line of a score not kept, "Play again" and "Best scores".
async function checkEndLayouts(page, what, touch) {
  if (touch) {
    await page.evaluate(() => document.body.classList.add('watching'));
    await sleep(100);
    const l = await checkLayout(page, `${what} watching a replay`, { touch: false });
    check(['-', '+', 'q', 'C', 'pause'].every((name) => l.controls.some((c) => c.name === name)),
          `${what}: a replay's touch controls show (${l.controls.map((c) => c.name).join(' ')})`);
    await page.evaluate(() => document.body.classList.remove('watching'));
  }
  await page.evaluate(() => document.body.classList.add('prompt'));
  await sleep(100);
  if (touch) await checkLayout(page, `${what} at the prompt`, { touch: false });
  await page.evaluate(() => {
    document.body.classList.replace('prompt', 'ended');
    document.getElementById('unkept').textContent = '本局得分未保存：存储空间已满。 Score not kept: the storage is full.';
    document.getElementById('final').textContent = '最终得分 Final score 123';
  });
  await sleep(100);
  const l = await checkLayout(page, `${what} after the game`, { touch: false });
  check(l.controls.some((c) => c.name === 'again') && l.controls.some((c) => c.name === 'best'),
        `${what}: "Play again" and "Best scores" show after the game`);
  await page.evaluate(() => {
    document.body.classList.remove('ended');
    document.getElementById('unkept').textContent = '';
    document.getElementById('final').textContent = '';
  });
}

// The matrix in one page per engine: each layout is a new window size and a reload.
const layoutsCase = (name, layouts, touch) => ({
  name,
  window: { ...layouts[0], touch },
  setup: (page) => page.evaluateOnNewDocument(observeShifts),
  run: async ({ page, t, engine, resize }) => {
    for (const [i, layout] of layouts.entries()) {
      const what = `${layout.width} x ${layout.height}${touch ? ' touch' : ''}`;
      if (i > 0) {
        await resize(layout);
        await page.reload();
      }
      check(await t.until(async () => await t.instructions()), `${what}: the instruction screen`);
      await sleep(100);
      const first = await checkLayout(page, what, { touch, loaded: true });
      await checkEndLayouts(page, what, touch);
      if (layout.turned) {
        const turned = `${what} turned to ${layout.turned.width} x ${layout.turned.height}`;
        await resize(layout.turned);
        await sleep(300);
        const l = await checkLayout(page, turned, { touch });
        check(l.cols === first.cols && l.font !== first.font, `${turned}: the font fits again (${first.font} -> ${l.font} px), the grid stays`);
      }
      if (i === 0) {
        check(await page.$$eval('[aria-live]', (all) => all.length >= 2 && all.every((e) =>
          e.checkVisibility({ visibilityProperty: true }) && e.textContent === '')),
              'the live regions for after the game are there from the start, shown and empty');
        const drawn = await page.evaluate(() => [window.tovalinRenderer, window.tovalinRendererWhy]);
        check(engine !== 'chromium' || drawn[0] === 'dom',
              `the renderer the page chose: ${drawn[0]}, for ${drawn[1]}` +
              `${engine === 'chromium' ? ' (this Chromium draws WebGL in software: the DOM renderer expected)' : ''}`);
      }
    }
  },
});
const cases = [
  layoutsCase('touch layouts', touchLayouts, true),
  layoutsCase('desktop layouts', desktopLayouts, false),
  {
    name: 'desktop',
    window: desktop,
    path: '/?renderer=webgl',
    run: async ({ page, t, engine }) => {
      await pageShows(page, t);
      const drawn = await page.evaluate(() => window.tovalinRenderer);
      check(engine !== 'chromium' || (drawn === 'webgl' &&
              await page.evaluate(() => document.querySelector('.xterm-screen canvas') !== null)),
            `asked for, the WebGL renderer draws where the engine has WebGL2 (here: ${drawn})`);
      const [cols, rows] = await grid(page);
      const font = await fontSize(page);
      check(cols === 85 && rows === 23 && font >= 16,
            `a roomy window gets the 85 x 23 grid at ${font} px (${cols} x ${rows})`);
      check((await t.row(6)).endsWith('提高战斗力') && (await t.row(7)) === 'BUFF说明：',
            'on 85 columns the long instruction line fits on row 6');
      if (engine === 'chromium') {
        const shift = await page.evaluate(() => new Promise((done) => {
          new PerformanceObserver((list) => done(list.getEntries()
            .filter((e) => !e.hadRecentInput).reduce((sum, e) => sum + e.value, 0)))
            .observe({ type: 'layout-shift', buffered: true });
          setTimeout(() => done(0), 500);
        }));
        check(shift < 0.1, `the layout does not shift on load (CLS ${shift.toFixed(3)})`);
      }
      const centred = await page.evaluate(() => {
        const box = document.querySelector('.xterm-screen').getBoundingClientRect();
        return Math.abs(box.left - (innerWidth - box.right)) <= 2;
      });
      check(centred, 'the terminal is centred');
      check((await t.hidden('#fire')) && (await t.hidden('#arrows')) && (await t.hidden('#pause')),
            'no touch controls with a mouse');
      check(await t.hidden('#status'), 'the loading line has gone once the game runs');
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
      check(JSON.parse(await t.colours(3, 3))[1] === 0 && JSON.parse(await t.colours(22, 80))[1] === 0,
            'blanks in the field and beyond the game are black');
      check((await t.row(17)).includes('生命：  5'), 'the panel shows the lives');
      check((await t.row(9)).includes('敌人速度：（ms/格）300'), 'the panel shows the enemy speed');

      await page.keyboard.press('ArrowLeft');
      check(await t.until(async () => (await t.cell(15, 9)) === '*'), 'ArrowLeft moves the ship');
      await page.keyboard.press(' ');
      check(await t.until(() => t.bulletIn(9), 2000), 'Space fires a bullet');
      for (const key of ['ArrowDown', 'ArrowDown', 'PageDown', 'End']) await page.keyboard.press(key);
      check(await page.evaluate(() => scrollX === 0 && scrollY === 0), 'keys never scroll the page');

      await page.evaluate(() => document.activeElement.blur());
      await page.click('h1');
      check(await t.focused(), 'a click anywhere gives the terminal the focus back');

      await page.setViewport({ width: 720, height: 420 });
      await sleep(300);
      const [colsAfter, rowsAfter] = await grid(page);
      const after = await fontSize(page);
      check(colsAfter === 85 && rowsAfter === 23 && after < font && await insideWindow(page, gameArea),
            `a smaller window shrinks the font (${font} -> ${after} px), not the grid`);
    },
  },
  {
    name: 'phone',
    window: { width: 390, height: 844, touch: true },
    run: async ({ page, t, server }) => {
      await pageShows(page, t, false);
      const [cols, rows] = await grid(page);
      check(cols === 44 && rows === 23, `a phone gets the 44 x 23 grid (${cols} x ${rows})`);
      check((await t.row(7)).endsWith('提高战斗力') && (await t.row(8)) === 'BUFF说明：',
            'on 44 columns the long instruction line wraps whole onto row 7, and the next line moves to row 8');
      check(await page.evaluate(() => window.tovalinTerm.textarea.getAttribute('inputmode') === 'none'),
            'focusing the terminal raises no on-screen keyboard (inputmode="none")');
      check(await t.shown('#fire') && await t.shown('#pause') && (await t.hidden('.yn')),
            'the touch controls show, pause beside fire, y and n do not');

      await page.tap('#fire');
      check(await t.until(async () => (await t.ship()) !== null), 'a tap on fire starts the game');
      await page.tap('#fire');
      check(await t.until(() => t.bulletIn(10), 2000), 'a tap on fire fires');

      // A held button, as a finger holds it: touch down, 700 ms, touch up.
      const hold = async (selector, ms) => {
        const box = await (await page.$(selector)).boundingBox();
        const touch = await page.touchscreen.touchStart(box.x + box.width / 2, box.y + box.height / 2);
        await sleep(ms);
        await touch.end();
      };
      const before = await t.ship();
      await hold('[data-key="D"]', 700);
      await sleep(300);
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
      const shown = await page.$eval('#score', (e) => e.textContent);
      check(score >= 1 && shown === String(score), `the final score shown is the game's: ${shown} (panel ${score})`);
      check(await page.$eval('#final', (e, shown) => e.closest('[aria-live]') !== null &&
                                                      e.textContent.includes(shown), shown),
            'the final score is in a live region');
      check(await insideWindow(page, gameArea), 'the final score and the button are inside the window');
      const height = await page.$eval('#again', (e) => e.getBoundingClientRect().height);
      check(height >= 44, `"Play again" is ${height} px tall (a finger's 44 at least)`);

      const asked = server.requests.length;
      await page.tap('#again');
      check(await t.until(async () => await t.instructions()),
            '"Play again" shows the instruction screen');
      check(server.requests.length === asked, 'a new game fetches nothing');
      check(await t.focused() && (await t.hidden('#again')), 'the terminal has the focus again');
      await page.tap('#fire');
      check(await t.until(async () => (await t.ship())?.c === 10 && (await t.lives()) === 5),
            'the new game plays');
    },
  },
  {
    // The DOM renderer draws with CSS, so the colours the player sees can be read back.
    name: 'dom',
    path: '/?renderer=dom',
    window: desktop,
    run: async ({ page, t }) => {
      check(await t.until(async () => await t.instructions()),
            'the instruction screen shows');
      check(await page.evaluate(() => window.tovalinRenderer === 'dom' &&
                                      document.querySelector('.xterm-rows').childElementCount === 23),
            'on request, the DOM renderer draws');
      // Every drawn cell's colours as the browser shows them.
      const colours = () => page.evaluate(() => {
        const seen = { back: new Set(), text: new Set() };
        for (const span of document.querySelectorAll('.xterm-rows span')) {
          const style = getComputedStyle(span);
          if (span.classList.contains('xterm-bg-0')) seen.back.add(style.backgroundColor);
          if (span.textContent.trim() !== '') seen.text.add(style.color);
        }
        return { back: [...seen.back], text: [...seen.text] };
      });
      const page0 = await page.evaluate(() => getComputedStyle(document.querySelector('.xterm-viewport')).backgroundColor);
      const instructions = await colours();
      await page.keyboard.press('ArrowRight');
      check(await t.until(async () => (await t.ship())?.c === 11), 'an arrow key starts the game and moves the ship');
      await t.until(async () => (await t.text()).includes('#'), 3000);
      const play = await colours();
      check(page0 === 'rgb(0, 0, 0)' && instructions.back.concat(play.back).every((c) => c === 'rgb(0, 0, 0)') &&
            play.back.length > 0, `palette 0, the field's black, reads back #000000 (${play.back}, page ${page0})`);
      const texts = [...new Set(instructions.text.concat(play.text))];
      const weakest = Math.min(...texts.map(contrastOnBlack));
      check(texts.length >= 4 && weakest >= 4.5,
            `every text's colour stands out from black by 4.5:1 or more (${texts.join(' ')}: ${weakest.toFixed(2)}:1 the least)`);
      check(await insideWindow(page, gameArea), 'the game area is inside the window');
    },
  },
  {
    // The score table in localStorage: each game is recorded, and the best survives a reload.
    // Then the keyboard alone after "n": the focus on "Play again", Tab out of the terminal,
    // Enter for a new game.
    name: 'scores',
    window: desktop,
    run: async ({ page, t }) => {
      const storedGames = () => page.evaluate(() => (localStorage.getItem('tovalin.scores') ?? '')
        .split('\n').filter((l) => /^\d+\t/.test(l)).length);
      await page.evaluate(() => localStorage.setItem('tovalin.scores',
        '# tovalin scores 1\n77\t2026-01-01T10:00:00+00:00\n'));
      for (const round of ['before', 'after']) {
        if (round === 'after') await page.reload();
        check(await t.until(async () => await t.instructions()),
              `the instruction screen ${round} the reload`);
        await page.keyboard.press('x');
        check(await playUntilPrompt(page), `a whole game ${round} the reload`);
        check(await t.until(async () => (await t.row(4)).slice(22) === '最高分：77'),
              `the prompt ${round} the reload shows the stored best "最高分：77"`);
        const games = round === 'before' ? 2 : 3;
        check((await storedGames()) === games, `the table holds ${games} games`);
      }
      await page.keyboard.press('n');
      check(await t.until(async () => (await focusedId(page)) === 'again'),
            'after "n" the focus is on "Play again"');
      await page.click('h1');
      check(await t.focused(), 'a click gives the terminal the focus');
      await page.keyboard.press('Tab');
      check((await focusedId(page)) === 'again', 'Tab leaves the terminal for "Play again"');
      await page.click('h1');
      await page.keyboard.press('Enter');
      check(await t.until(async () => await t.instructions() && await t.hidden('#again')),
            'Enter in the terminal starts a new game');
      check(await t.focused(), 'the new game has the focus');
    },
  },
  {
    // A game's replay: kept with its score, watched from the list of the best games with the
    // touch controls, shared as a link that plays in a fresh page with the keyboard, the same
    // game each time (the last field and the score); verified by the native build, the same
    // format everywhere. Then links that are no replay, each with its reason.
    name: 'replays',
    window: { width: 390, height: 844, touch: true },
    expectedErrors: /not a replay/,
    run: async ({ page, t }) => {
      const field = async () => (await t.text()).split('\n').slice(0, 21).map((r) => r.slice(0, 21)).join('\n');
      const replayOver = async () => (await t.text()).includes('GAME OVER') && (await t.text()).includes('回放');
      check(await t.until(async () => await t.instructions()), 'the instruction screen');
      await page.keyboard.press('x');
      check(await playUntilPrompt(page, 1), 'a game that scores ends at the prompt');
      const live = { field: await field(), score: await t.score() };
      await page.keyboard.press('n');
      check(await t.until(() => t.shown('#best')), '"Best scores" shows after the game');
      await page.tap('#best');
      check(await t.until(() => page.evaluate(() => document.getElementById('scores').open)), 'the list opens');
      const listed = await page.$$eval('#scores li', (rows) => rows.map((r) => ({
        points: r.querySelector('.points').textContent, watch: r.querySelector('button.watch') !== null,
        link: r.querySelector('a.share')?.href ?? null })));
      check(listed.length === 1 && listed[0].points === String(live.score) && listed[0].watch && listed[0].link,
            `the game is listed with its score ${live.score}, a watch button and a link: ${JSON.stringify(listed).slice(0, 160)}`);
      const link = listed[0]?.link ?? '';

      // Watched with the touch controls: 8x, a pause, the end.
      await page.tap('#scores button.watch');
      check(await t.until(async () => (await t.text()).includes('回放 1×')), 'the replay plays, "回放 1×" on the panel');
      check(await t.shown('.rp') && await t.hidden('#arrows') && await t.hidden('#fire'),
            "the replay's touch controls show in place of the arrows and fire");
      await page.tap('#pause');
      check(await t.until(async () => (await t.text()).includes('1× 暂停')), 'the pause button pauses the replay');
      const paused = await field();
      await sleep(400);
      check((await field()) === paused, 'paused, the field stands still');
      await page.tap('#pause');
      for (let i = 0; i < 3; ++i) await page.tap('.rp[data-bytes="+"]');
      check(await t.until(async () => (await t.text()).includes('回放 8×')), '"+" three times: 8×');
      check(await t.until(replayOver, 20000), 'the replay reaches its end');
      check((await field()) === live.field && (await t.score()) === live.score,
            `the watched replay ends on the live game's last field, with its score ${await t.score()} (${live.score})`);
      await page.tap('.rp[data-bytes="q"]');
      check(await t.until(async () => (await page.$eval('#final', (e) => e.textContent)).includes('Replay over')),
            '"q" ends the watching: "Replay over"');

      // The link's replay, unpacked here, as the native build reads a file.
      const text = inflateRawSync(Buffer.from(link.split('#replay=')[1] ?? '', 'base64url')).toString('latin1');
      check(text.startsWith('tovalin replay ') && text.includes(`\nscore ${live.score} `),
            `the link holds the replay, deflated raw in base64url (${link.length} characters, ${text.length} bytes)`);
      const native = process.env.TOVALIN_NATIVE;
      if (native) {
        const folder = mkdtempSync(join(tmpdir(), 'tovalin-e2e-'));
        try {
          writeFileSync(join(folder, 'web.replay'), text, 'latin1');
          const verified = spawnSync(native, ['--verify', join(folder, 'web.replay')], { encoding: 'utf8' });
          check(verified.status === 0 && verified.stdout.includes(`score ${live.score},`) && verified.stdout.includes('equal'),
                `${native} --verify: status ${verified.status}: ${verified.stdout.trim()}${verified.stderr.trim()}`);
        } finally {
          rmSync(folder, { recursive: true, force: true });
        }
      } else {
        console.log('     the native --verify is skipped: TOVALIN_NATIVE names no native build');
      }

      // A replay too long for a link (here a stored text that does not compress) is a file to download.
      await page.evaluate(() => {
        const key = Object.keys(localStorage).find((k) => k.startsWith('tovalin.replays.'));
        let text = 'tovalin replay 1\n';
        for (let i = 0; i < 5000; ++i) text += `${Math.floor(Math.random() * 1e9)} ${Math.floor(Math.random() * 255) + 1}\n`;
        localStorage.setItem(key, text);
      });
      await page.tap('#best');
      check(await t.until(() => page.evaluate(() => {
        const a = document.querySelector('#scores li a');
        return a !== null && a.classList.contains('download') && a.download.endsWith('.replay') && a.href.startsWith('blob:');
      })), 'a replay past 32 KB of link is offered as a file to download');
      await page.keyboard.press('Escape');

      // The link in a fresh page whose storage is empty, with the keyboard.
      const fresh = await page.browser().newPage();
      await fresh.evaluateOnNewDocument(() => localStorage.clear());
      await fresh.goto(link);
      await fresh.bringToFront();
      const f = screenOf(fresh);
      check(await f.until(async () => (await f.text()).includes('回放 1×')), 'the link plays in a fresh page');
      await fresh.keyboard.press('p');
      check(await f.until(async () => (await f.text()).includes('1× 暂停')), '"p" pauses the replay');
      await fresh.keyboard.press(' ');
      for (let i = 0; i < 3; ++i) await fresh.keyboard.press('+');
      await fresh.keyboard.press('-');
      check(await f.until(async () => (await f.text()).includes('回放 4×')), '"+" three times and "-" once: 4×');
      await fresh.keyboard.press('ArrowRight');
      const freshField = async () => (await f.text()).split('\n').slice(0, 21).map((r) => r.slice(0, 21)).join('\n');
      check(await f.until(async () => (await f.text()).includes('GAME OVER'), 20000) &&
            (await freshField()) === live.field && (await f.score()) === live.score,
            `with a jump of 10 s, the link's replay ends on the same field and score ${await f.score()}`);
      check(await fresh.evaluate(() => localStorage.getItem('tovalin.scores')) === null, 'watching records nothing');
      await fresh.keyboard.press('q');
      check(await f.until(() => f.shown('#again')), 'after "q", "Play" shows');

      // Links that hold no replay: the reason, and nothing else happens.
      const lines = text.split('\n');
      const packed = (body) => `#replay=${deflateRawSync(Buffer.from(body, 'latin1')).toString('base64url')}`;
      const faulty = [
        ['not base64url', '#replay=ab%25cd', 'the link is not base64url'],
        ['not deflated', `#replay=${Buffer.from('hello there').toString('base64url')}`, 'does not unpack'],
        ['a newer format', packed(['tovalin replay 2', ...lines.slice(1)].join('\n')), 'line 1: replay format 2 is newer'],
        ['a clock going back', packed([...lines.slice(0, 5), '5 32', '-3 32', ''].join('\n')), 'line 7: keys out of order'],
        ['key byte 0', packed([...lines.slice(0, 5), '5 0', ''].join('\n')), 'line 6: key byte 0 is no key'],
        ['2 MB in a line', packed(lines.slice(0, 5).join('\n') + '\n' + 'x'.repeat(2 << 20)),
         'line 6: the file goes on past 983296 bytes, longer than any replay'],
      ];
      for (const [what, hash, reason] of faulty) {
        await fresh.evaluate((hash) => { location.hash = hash; }, hash);
        const said = () => fresh.$eval('#unkept', (e) => e.textContent);
        check(await f.until(async () => (await said()).includes(reason)) && await f.shown('#again'),
              `a link with ${what}: "${await said()}"`);
      }
      await fresh.close();
    },
  },
  {
    // A stored value far longer than any table: moved aside, and the next game recorded.
    name: 'long table',
    window: desktop,
    // The game says, on its error stream, that it moved the table aside: that is no fault.
    expectedErrors: /too long for a score table; it is kept as localStorage tovalin\.scores\.bad-/,
    run: async ({ page, t }) => {
      // Longer than the 1 MB the game reads of a table.
      const long = (1 << 20) + 1000;
      await page.evaluate((long) => localStorage.setItem('tovalin.scores', 'x'.repeat(long)), long);
      await page.reload();
      check(await t.until(async () => await t.instructions()), 'the instruction screen');
      await page.keyboard.press('x');
      check(await playUntilPrompt(page), 'a whole game');
      const stored = await page.evaluate(() => {
        const keys = Object.keys(localStorage);
        return { aside: keys.filter((k) => k.startsWith('tovalin.scores.bad-'))
                   .map((k) => localStorage.getItem(k).length),
                 games: (localStorage.getItem('tovalin.scores') ?? '').split('\n')
                   .filter((l) => /^\d+\t/.test(l)).length };
      });
      check(stored.aside.length === 1 && stored.aside[0] === long,
            `the ${long}-byte value is moved aside whole (${stored.aside})`);
      check(stored.games === 1, `the game is recorded in a new table (${stored.games} game)`);
    },
  },
  {
    // The first load, as it crosses the network; then a reload with no server at all.
    name: 'offline',
    window: desktop,
    run: async ({ page, t, server }) => {
      check(await t.until(async () => await t.instructions()), 'the instruction screen');
      check(await t.until(() => page.evaluate(() => navigator.serviceWorker.controller !== null), 10000),
            'the service worker controls the page');
      await sleep(300);
      const sent = server.bytesSent();
      check(sent < 150 * 1024, `the first load, compressed, is ${(sent / 1024).toFixed(1)} KB (under 150 KB)`);
      const requests = server.requests.length;
      await new Promise((done) => { server.close(done); server.closeAllConnections(); });
      await page.reload();
      check(await t.until(async () => await t.instructions()),
            'with the server gone, a reload shows the instruction screen');
      await page.keyboard.press('ArrowLeft');
      check(await t.until(async () => (await t.ship())?.c === 9), 'and a game plays');
      check(server.requests.length === requests, 'nothing reached the server');
    },
  },
  {
    name: 'no module',
    window: desktop,
    serve: { missing: ['tovalin.wasm'] },
    expectedErrors: /404|Not Found/i,
    run: async ({ page, t }) => {
      check(await t.until(() => t.shown('#failure')), 'a missing tovalin.wasm shows the failure');
      const text = await page.$eval('#failure', (e) => e.textContent);
      check(text.includes('tovalin.wasm') && /[\u4e00-\u9fff]/.test(text) && text.includes('could not') &&
            text.includes('Check the connection') && !text.includes('damaged'),
            `the message names the file and the network, in Chinese and English: "${text}"`);
      check(await t.shown('#retry') && (await focusedId(page)) === 'retry', 'a retry button, with the focus');
      check(await t.hidden('#screen') && await t.hidden('#status'), 'no empty terminal, no loading line');
    },
  },
  {
    // A module that arrives whole but damaged is no network fault: reloading is the remedy.
    name: 'damaged module',
    window: desktop,
    serve: { damaged: ['tovalin.wasm'] },
    expectedErrors: /CompileError|WebAssembly/i,
    run: async ({ page, t }) => {
      check(await t.until(() => t.shown('#failure')), 'a damaged tovalin.wasm shows the failure');
      const text = await page.$eval('#failure', (e) => e.textContent);
      check(text.includes('已损坏') && text.includes('the game file is damaged (tovalin.wasm): reload') &&
            !text.includes('connection'), `the message says the file is damaged, not the network: "${text}"`);
      check(await t.hidden('#screen') && await t.hidden('#status'), 'no empty terminal, no loading line');
    },
  },
  {
    // A score the browser will not keep is said at the prompt and after the game, and the table
    // stays as it was: first with the storage turned off, then full with a 2 MB broken table in
    // it, which is neither lost nor copied. Then Ctrl+C ends a game at once.
    name: 'storage and Ctrl+C',
    window: desktop,
    setup: (page) => page.evaluateOnNewDocument(() => {
      // The storage turned off: what a page meets where the browser denies it, while storageOff.
      window.storageOff = true;
      for (const name of ['getItem', 'setItem', 'removeItem', 'clear', 'key']) {
        const real = Storage.prototype[name];
        Storage.prototype[name] = function (...args) {
          if (window.storageOff) throw new DOMException('The operation is insecure.', 'SecurityError');
          return real.apply(this, args);
        };
      }
    }),
    expectedErrors: /score not recorded|cannot move aside/,
    run: async ({ page, t }) => {
      const table = '# tovalin scores 1\n77\t2026-01-01T10:00:00+00:00\n';
      const withStorage = (f, arg) => page.evaluate((f, arg) => {
        window.storageOff = false;
        try {
          return new Function('arg', `return (${f})(arg)`)(arg);
        } finally {
          window.storageOff = true;
        }
      }, f.toString(), arg);
      await withStorage((table) => localStorage.setItem('tovalin.scores', table), table);
      const line = () => page.$eval('#unkept', (e) => e.textContent);
      const stored = () => withStorage(() => Object.fromEntries(Object.keys(localStorage)
        .filter((k) => k.startsWith('tovalin')).map((k) => [k, localStorage.getItem(k)])));
      check(await t.until(async () => await t.instructions()), 'the instruction screen');
      await page.keyboard.press('x');
      check(await playUntilPrompt(page), 'a whole game with the storage off');
      check(await t.until(async () => (await line()).includes('存储已关闭') &&
                                      (await line()).includes('Score not kept: the storage is turned off')) &&
            await t.shown('#unkept') && await insideWindow(page, ['#unkept']),
            `the prompt comes with the line: "${await line()}"`);
      check(JSON.stringify(await stored()) === JSON.stringify({ 'tovalin.scores': table }),
            'the table is as it was');

      // The storage back on, full, with a broken table of 2 MB in it.
      const fill = await page.evaluate(() => {
        window.storageOff = false;
        const storage = window.localStorage;
        storage.clear();
        storage.setItem('tovalin.scores', 'x'.repeat(2 * 1024 * 1024));
        let filled = 0;
        for (let size = 1 << 20, i = 0; size >= 1; ) {
          try {
            storage.setItem(`filler-${i++}`, 'f'.repeat(size));
            filled += size;
          } catch {
            size >>= 1;
          }
        }
        return filled;
      });
      await page.keyboard.press('y');
      check(await t.until(async () => !(await t.prompt()) && (await line()) === ''),
            `"y" plays again, and the line goes (${fill} characters of filler fill the storage)`);
      check(await playUntilPrompt(page), 'a whole game with the storage full');
      check(await t.until(async () => (await line()).includes('存储空间已满') &&
                                      (await line()).includes('Score not kept: the storage is full')),
            `the prompt comes with the line: "${await line()}"`);
      const after = await page.evaluate(() => ({
        table: localStorage.getItem('tovalin.scores'),
        aside: Object.keys(localStorage).filter((k) => k.startsWith('tovalin.scores.')),
      }));
      check(after.table === 'x'.repeat(2 * 1024 * 1024) && after.aside.length === 0,
            `the broken table stays whole where it was, and no copy of it is left (${after.aside.length})`);
      await page.keyboard.press('n');
      check(await t.until(() => t.shown('#again')) && (await line()).includes('Score not kept'),
            'after "n" the line stays beside "Play again"');
      await page.evaluate(() => localStorage.clear());

      // Ctrl+C: the game ends at once, unrecorded, as a terminal's interrupt ends it.
      await page.keyboard.press('y');
      check(await t.until(async () => await t.instructions()), 'a new game');
      await page.keyboard.press('x');
      check(await t.until(async () => (await t.ship()) !== null), 'it plays');
      await page.keyboard.down('Control');
      await page.keyboard.press('c');
      await page.keyboard.up('Control');
      check(await t.until(() => t.shown('#again')) &&
            (await page.$eval('#final', (e) => e.textContent)).includes('Game stopped (Ctrl+C)') &&
            (await focusedId(page)) === 'again',
            'Ctrl+C during play ends the game: the game-over screen, "Play again" with the focus');
      check(await page.evaluate(() => localStorage.getItem('tovalin.scores')) === null,
            'the stopped game is not recorded');
      await page.click('#again');
      check(await t.until(async () => await t.instructions() && await t.focused()),
            '"Play again" starts a new game after Ctrl+C');
      // Esc then Tab leaves the terminal during play; Tab alone stays in it.
      await page.keyboard.press('x');
      await page.keyboard.press('Tab');
      const stays = await t.focused();
      await page.keyboard.press('Escape');
      await page.keyboard.press('Tab');
      check(stays && !(await t.focused()), 'during play Tab stays in the terminal, Esc then Tab leaves it');
    },
  },
  ...[
    { name: 'tablet', window: { width: 768, height: 1024, scale: 2, touch: true }, font: 20 },
    // Firefox gives this font's cells 1.29 em of height where Chromium gives 1.14: 23 rows of
    // 14 px text are 414 px there, more than the 390 px of a landscape phone.
    { name: 'landscape phone', window: { width: 844, height: 390, scale: 3, touch: true },
      font: { chromium: 14, firefox: 12 } },
  ].map(({ name, window, font: fonts }) => ({
    name,
    window,
    run: async ({ page, t, engine }) => {
      const font = fonts[engine] ?? fonts;
      const real = await page.evaluate(() => [innerWidth, innerHeight, devicePixelRatio]);
      check(real[0] === window.width && real[1] === window.height && real[2] === window.scale,
            `a window of ${real[0]} x ${real[1]} at scale ${real[2]}`);
      await pageShows(page, t, false);
      const size = await fontSize(page);
      const [cols, rows] = await grid(page);
      check(size >= font, `the terminal's font is ${size} CSS px (${font} at least) on ${cols} x ${rows}`);
      await page.tap('#fire');
      check(await t.until(async () => (await t.ship()) !== null), 'a tap on fire starts the game');
      check(await insideWindow(page, gameArea), 'the game area is inside the window');
    },
  })),
  {
    // A hidden page is paused until "p"; the phone's pause button pauses too.
    name: 'pause',
    window: { width: 390, height: 844, touch: true },
    when: gameHasPause,
    run: async ({ page, t }) => {
      await page.tap('#fire');
      check(await t.until(async () => (await t.ship()) !== null), 'the game starts');
      await t.until(async () => (await t.text()).includes('#'), 3000);
      const field = async () => (await t.text()).split('\n').slice(0, 21).map((r) => r.slice(0, 21)).join('\n');
      // Another tab in front: the page is hidden and the game pauses, at a moment of the page's
      // own choosing; what it shows from then on stays as it is.
      const other = await page.browser().newPage();
      await other.bringToFront();
      check(await t.until(async () => (await t.text()).includes('暂停'), 5000), 'hidden, the game pauses');
      const before = { field: await field(), lives: await t.lives() };
      await sleep(10000);
      await page.bringToFront();
      await other.close();
      check((await field()) === before.field && (await t.lives()) === before.lives,
            '10 s behind another tab: lives and positions unchanged');
      check((await t.text()).includes('暂停'), '"暂停" is shown');
      await page.keyboard.press('p');
      check(await t.until(async () => (await field()) !== before.field, 5000), '"p" resumes the game');
      await page.tap('#pause');
      check(await t.until(async () => (await t.text()).includes('暂停')), 'the pause button pauses');
    },
  },
];

// The shipped module and the server, before any browser.
function get(server, path, headers = {}) {
  return new Promise((done, fail) => {
    const request = httpRequest({ host: '127.0.0.1', port: server.address().port, path, headers }, (response) => {
      const chunks = [];
      response.on('data', (c) => chunks.push(c));
      response.on('end', () => done({ status: response.statusCode, headers: response.headers,
                                      body: Buffer.concat(chunks) }));
    });
    request.on('error', fail);
    request.end();
  });
}

// The names of a WebAssembly module's custom sections.
function customSections(wasm) {
  const names = [];
  let at = 8;
  const leb = () => {
    let value = 0;
    for (let shift = 0; ; shift += 7) {
      const byte = wasm[at++];
      value += (byte & 0x7f) * 2 ** shift;
      if (byte < 0x80) return value;
    }
  };
  while (at < wasm.length) {
    const id = wasm[at++];
    const size = leb();
    const end = at + size;
    if (id === 0) {
      const length = leb();
      names.push(wasm.subarray(at, at + length).toString('utf8'));
    }
    at = end;
  }
  return names;
}

async function checkFilesAndServer() {
  console.log('-- files and server');
  const wasm = readFileSync(join(dir, 'tovalin.wasm'));
  const debug = customSections(wasm).filter((n) => n.startsWith('.debug'));
  check(debug.length === 0, `the shipped module has no debug sections (${debug.join(' ') || 'none'})`);
  check(wasm.length < 100 * 1024, `the shipped module is ${(wasm.length / 1024).toFixed(1)} KB (under 100 KB)`);

  const server = await serve(dir, 0);
  try {
    const page = await get(server, '/', { 'Accept-Encoding': 'gzip, deflate, br' });
    const version = /tovalin\.wasm\?v=(\w+)/.exec(page.body.toString())?.[1];
    const wasmAnswer = async (encoding) => get(server, `/tovalin.wasm?v=${version}`, { 'Accept-Encoding': encoding });
    const cases = [
      // [what, path or answer, status, header checks]
      ['the page, revalidated', page, 200, { 'cache-control': 'no-cache', 'content-encoding': 'br',
                                             'content-type': 'text/html; charset=utf-8' }],
      ['the module, gzipped, kept a year', await wasmAnswer('gzip'), 200,
       { 'content-encoding': 'gzip', 'cache-control': 'public, max-age=31536000, immutable',
         'content-type': 'application/wasm', vary: 'Accept-Encoding' }],
      ['the module, plain to a client without gzip', await wasmAnswer('identity'), 200,
       { 'content-encoding': undefined, 'content-length': String(wasm.length) }],
      ['the service worker, revalidated', await get(server, '/sw.js'), 200,
       { 'cache-control': 'no-cache', 'content-type': 'text/javascript; charset=utf-8' }],
      ['the manifest', await get(server, '/manifest.json'), 200, { 'content-type': 'application/manifest+json' }],
      ['a malformed address', await get(server, '/%E0%A4%A'), 400, {}],
      ['a path outside the folder', await get(server, '/%2e%2e/%2e%2e/etc/passwd'), 404, {}],
      ['a folder beside it', await get(server, `/%2e%2e/${dir.split('/').pop()}x/index.html`), 404, {}],
      ['a missing file', await get(server, '/nothing.js'), 404, {}],
      ['a current copy', await get(server, '/', { 'Accept-Encoding': 'gzip, deflate, br',
                                                 'If-None-Match': page.headers.etag }), 304, {}],
      ['a current copy, its tag weak', await get(server, '/', { 'Accept-Encoding': 'gzip, deflate, br',
                                                               'If-None-Match': `W/${page.headers.etag}` }), 304, {}],
      ['a current copy among others', await get(server, '/', {
        'Accept-Encoding': 'gzip, deflate, br', 'If-None-Match': `"old", W/"older",${page.headers.etag}` }), 304, {}],
      ['any copy', await get(server, '/', { 'If-None-Match': '*' }), 304, {}],
      ['an old copy', await get(server, '/', { 'Accept-Encoding': 'gzip, deflate, br',
                                              'If-None-Match': '"old", W/"older"' }), 200, {}],
      // The build folder around the page: its cache (with the build machine's paths), its rules,
      // its libraries.
      ...['CMakeCache.txt', 'build.ninja', 'compile_commands.json', 'libtovalin_game.a',
          'page-files.txt', 'index.html.br'].map((name) => [`the build's ${name}`, name, 404, {}]),
      ['the page, after all that', await get(server, '/'), 200, {}],
    ];
    for (const [what, asked, status, headers] of cases) {
      const answer = typeof asked === 'string' ? await get(server, `/${asked}`) : asked;
      const wrong = Object.entries(headers).filter(([name, value]) => answer.headers[name] !== value)
        .map(([name]) => `${name}: ${answer.headers[name]}`);
      check(answer.status === status && wrong.length === 0,
            `${what}: ${answer.status}${wrong.length ? ' with ' + wrong.join(', ') : ''} (${status} expected)`);
    }
    const gz = await wasmAnswer('gzip');
    const { gunzipSync } = await import('node:zlib');
    check(gunzipSync(gz.body).equals(wasm), 'the gzipped module unpacks to the module');
  } finally {
    server.close();
  }
}

async function runCase(engine, test) {
  console.log(`-- ${engine}: ${test.name}`);
  const server = await serve(dir, 0, test.serve);
  const origin = `http://127.0.0.1:${server.address().port}`;
  const { browser, page } = await engines[engine](test.window);
  const resize = ({ width, height }) => (engine === 'chromium'
    ? page.setViewport({ width, height, deviceScaleFactor: 0, hasTouch: test.window.touch ?? false })
    : page.setViewport({ width, height }));
  if (test.setup) await test.setup(page);
  const errors = [];
  const requests = [];
  page.on('pageerror', (e) => errors.push(`${e} ${e.stack ?? ''}`));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  page.on('request', (r) => requests.push(r.url()));
  try {
    await page.goto(`${origin}${test.path ?? '/'}`);
    await test.run({ page, t: screenOf(page), server, engine, resize });
  } catch (e) {
    check(false, `${test.name} ran to its end: ${e.stack}`);
  }
  try {
    await page.screenshot({ path: join(dir, `e2e-${engine}-${test.name.replace(/ /g, '-')}.png`) });
  } catch (e) {
    console.log(`no screenshot: ${e.message}`);
  }
  const unexpected = errors.filter((e) => !test.expectedErrors?.test(e));
  check(unexpected.length === 0, `no errors on the page${unexpected.length ? ': ' + unexpected.join('; ') : ''}`);
  const away = requests.filter((u) => !u.startsWith(`${origin}/`) && !u.startsWith('data:'));
  check(away.length === 0, `nothing fetched from elsewhere${away.length ? ': ' + away.join(' ') : ''}`);
  await browser.close();
  server.closeAllConnections();
  server.close();
}

await checkFilesAndServer();
// TOVALIN_E2E_CASES=name,name runs only those cases.
const only = process.env.TOVALIN_E2E_CASES?.split(',');
for (const engine of chosen.length ? chosen : Object.keys(engines)) {
  const started = Date.now();
  for (const test of cases) {
    if (only && !only.includes(test.name)) continue;
    if (test.when === false) {
      console.log(`-- ${engine}: ${test.name}: skipped, the game of this build has no pause`);
      continue;
    }
    await runCase(engine, test);
  }
  console.log(`-- ${engine}: ${Math.round((Date.now() - started) / 1000)} s`);
}
process.exit(failed ? 1 : 0);
