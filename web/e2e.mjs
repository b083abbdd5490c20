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
  check(await page.evaluate(() =>
    window.tovalinTerm.buffer.active.getLine(1).getCell(0).getWidth() === 2),
        'a Chinese character takes two columns');

  await page.keyboard.press('x');
  check(await until('playfield', async () => (await row(20)).startsWith('='.repeat(21))),
        'a key starts the game: the bottom rule is drawn');
  check((await cell(15, 10)) === '*' && (await cell(16, 9)) === '*' && (await cell(16, 11)) === '*',
        'the ship stands at its start');
  check((await row(19)).includes('得分：  0'), 'the panel shows the score');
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

  // The score table in localStorage: a game's record and the best survive a reload.
  const playUntilGameOver = async () => {
    const end = Date.now() + 60000;
    while (Date.now() < end) {
      const rows = await page.evaluate(() => Array.from({ length: 21 }, (_, r) => {
        const line = window.tovalinTerm.buffer.active.getLine(r);
        return Array.from({ length: 21 }, (_, c) => line.getCell(c).getChars() || ' ').join('');
      }));
      if ((await row(1)).includes('GAME OVER')) return true;
      let nose = null, enemy = null;
      rows.forEach((line, r) => [...line].forEach((ch, c) => {
        if (ch === '*' && nose === null && r < 20 && c < 20) nose = [r, c];
        if (ch === '#' && c >= 1 && c <= 18 && (enemy === null || r > enemy[0])) enemy = [r, c];
      }));
      if (nose === null || enemy === null) { await page.waitForTimeout(20); continue; }
      const key = enemy[1] !== nose[1] ? (enemy[1] < nose[1] ? 'ArrowLeft' : 'ArrowRight')
        : enemy[0] < nose[0] ? 'ArrowUp' : enemy[0] > nose[0] ? 'ArrowDown' : null;
      if (key !== null) await page.keyboard.press(key); else await page.waitForTimeout(20);
    }
    return false;
  };
  const storedGames = () => page.evaluate(() =>
    (localStorage.getItem('tovalin.scores') ?? '').split('\n').filter((l) => /^\d+\t/.test(l)).length);
  await page.evaluate(() => localStorage.setItem('tovalin.scores',
    '# tovalin scores 1\n77\t2026-01-01T10:00:00+00:00\n'));
  for (const round of ['before', 'after']) {
    if (round === 'after') {
      await page.reload();
      await until('instructions', async () => (await row(15)) === '按任意键开始游戏');
      await page.keyboard.press('x');
    }
    check(await playUntilGameOver(), `a whole game ${round} the reload`);
    check(await until('best', async () => (await row(4)).slice(22) === '最高分：77'),
          `the prompt ${round} the reload shows the stored best "最高分：77"`);
    check((await storedGames()) === (round === 'before' ? 2 : 3),
          `the table holds ${round === 'before' ? 2 : 3} games`);
  }
  check(errors.length === 0, `no errors on the page${errors.length ? ': ' + errors.join('; ') : ''}`);
} finally {
  await browser.close();
  server.close();
  await rm(profile, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
