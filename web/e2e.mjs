// The game in its web page, in headless Chromium: the instruction screen, a key starts the
// game, an arrow moves the ship, the panel shows its values. The screen is read through
// xterm.js's buffer API, cell by cell; a screenshot is kept beside the page.
//   node e2e.mjs BUILD_WEB_DIR
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { serve } from './serve.mjs';

const dir = process.argv[2] ?? '../build-web';
const server = await serve(dir, 0);
const profile = await mkdtemp(join(tmpdir(), 'tovalin-chromium-'));
// A new, empty profile each time.
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  viewport: { width: 1000, height: 640 },
});
let failed = false;
const check = (ok, what) => {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failed = true;
};

try {
  const page = browser.pages()[0] ?? await browser.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);

  // A row as a player reads it: a wide character once, in two columns.
  const row = (r) => page.evaluate((r) => {
    const line = window.tovalinTerm.buffer.active.getLine(r);
    let text = '';
    for (let c = 0; c < window.tovalinTerm.cols; ++c) {
      const cell = line.getCell(c);
      if (cell.getWidth() === 0) continue;
      text += cell.getChars() === '' ? ' ' : cell.getChars();
    }
    return text.trimEnd();
  }, r);
  const cell = (r, c) => page.evaluate(([r, c]) =>
    window.tovalinTerm.buffer.active.getLine(r).getCell(c).getChars(), [r, c]);
  const until = async (what, test, ms = 5000) => {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      if (await test()) return true;
      await page.waitForTimeout(20);
    }
    return false;
  };

  check(await until('instructions', async () => (await row(15)) === '按任意键开始游戏'),
        'the instruction screen shows "按任意键开始游戏" on row 15');
  check((await row(0)) === 'Tovalin', 'row 0 is the title');
  // Colours as xterm.js holds them: palette numbers, -1 for the terminal's own.
  const colours = (r, c) => page.evaluate(([r, c]) => {
    const cell = window.tovalinTerm.buffer.active.getLine(r).getCell(c);
    return [cell.isFgPalette() ? cell.getFgColor() : -1, cell.isBgPalette() ? cell.getBgColor() : -1];
  }, [r, c]);
  check(JSON.stringify(await colours(0, 0)) === '[15,0]', 'the title is bright white on black');
  check(JSON.stringify(await colours(8, 0)) === '[14,0]', 'the F line is bright cyan on black');
  check(await page.evaluate(() =>
    window.tovalinTerm.buffer.active.getLine(1).getCell(0).getWidth() === 2),
        'a Chinese character takes two columns');

  await page.keyboard.press('x');
  check(await until('playfield', async () => (await row(20)).startsWith('='.repeat(21))),
        'a key starts the game: the bottom rule is drawn');
  check((await cell(15, 10)) === '*' && (await cell(16, 9)) === '*' && (await cell(16, 11)) === '*',
        'the ship stands at its start');
  check((await row(19)).includes('得分：  0'), 'the panel shows the score');
  check(JSON.stringify(await colours(15, 10)) === '[10,0]', 'the ship is bright green on black');
  check((await colours(3, 3))[1] === 0 && (await colours(25, 90))[1] === 0,
        'blanks in the field and beyond the game are black');
  check((await row(17)).includes('生命：  5'), 'the panel shows the lives');
  check((await row(9)).includes('敌人速度：（ms/格）300'), 'the panel shows the enemy speed');

  await page.keyboard.press('ArrowLeft');
  check(await until('move', async () => (await cell(15, 9)) === '*'), 'ArrowLeft moves the ship');
  await page.keyboard.press('Space');
  check(await until('bullet', async () => {
    for (let r = 0; r < 15; ++r) if ((await cell(r, 9)) === '|') return true;
    return false;
  }, 2000), 'Space fires a bullet');

  await page.screenshot({ path: join(dir, 'e2e.png') });
  check(errors.length === 0, `no errors on the page${errors.length ? ': ' + errors.join('; ') : ''}`);
} finally {
  await browser.close();
  server.close();
  await rm(profile, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
