// SPDX-License-Identifier: MIT
// What the page costs while a game is played: the renderer's main-thread busy time per second
// of play (Chromium's Performance.getMetrics, TaskDuration, with its script and layout parts,
// counted in the thread's own CPU time, so that neither other programs on the machine nor waits
// for the GPU process count as busy), and the CPU time of the page's renderer process and of the
// GPU process, which rasterises WebGL in software here. Each game run is paired with a replay: the same page and terminal,
// with no game in it, writing the byte stream recorded from the game at the same moments and
// given the same keys. The difference is the game's own cost; the replay is the terminal's.
//
// Each renderer the page offers (?renderer=webgl, ?renderer=dom) is measured with a key every
// 200 ms (left, space, right, space) and with no keys while the enemies fall, for 20 s of play
// by default; first, which renderer the page picks by itself on this machine, and why.
// Each pair runs RUNS times; the table gives the median and the range.
//   node perf.mjs BUILD_WEB_DIR [SECONDS [RUNS]]   (by hand; figures in docs/performance.md)
import { readFileSync, readdirSync } from 'node:fs';
import { chromium } from 'playwright-core';
import { serve } from './serve.mjs';

const dir = process.argv[2] ?? '../build-web';
const seconds = Number(process.argv[3] ?? 20);
const runs = Number(process.argv[4] ?? 3);
const server = await serve(dir, 0);
const origin = `http://127.0.0.1:${server.address().port}`;
// A switch Chromium ignores, to find this browser's processes.
const tag = `--tovalin-perf=${process.pid}`;
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync', tag],
});

// CPU seconds (user + system) of this browser's processes, by kind: renderer, gpu, other.
const ticks = 100;  // USER_HZ
function processCpu() {
  const procs = new Map();
  for (const pid of readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmdline = readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      procs.set(pid, { ppid: fields[1], cpu: (Number(fields[11]) + Number(fields[12])) / ticks, cmdline });
    } catch { /* gone */ }
  }
  const root = [...procs].find(([, p]) => p.cmdline.includes(tag) && !p.cmdline.includes('--type='));
  const mine = new Set(root ? [root[0]] : []);
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, p] of procs) if (!mine.has(pid) && mine.has(p.ppid)) { mine.add(pid); grew = true; }
  }
  const cpu = { renderer: 0, gpu: 0, other: 0 };
  for (const pid of mine) {
    const { cmdline } = procs.get(pid);
    const kind = cmdline.includes('--type=renderer') ? 'renderer'
      : cmdline.includes('--type=gpu-process') ? 'gpu' : 'other';
    cpu[kind] += procs.get(pid).cpu;
  }
  return cpu;
}

const keysFor = (scenario) => scenario === 'keys'
  ? Array.from({ length: Math.floor(seconds * 5) }, (_, i) => ({
      at: 200 * (i + 1), key: ['ArrowLeft', 'Space', 'ArrowRight', 'Space'][i % 4] }))
  : [];

// One measured run: `start` begins it (at t = 0), then the keys are typed at their moments.
// The page first has a few seconds to settle: the WebGL renderer fills its glyph atlas in idle
// time after the terminal has opened.
const settleMs = 3000;
async function measure(page, keys, start) {
  await page.waitForTimeout(settleMs);
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'threadTicks' });
  const metrics = async () => Object.fromEntries(
    (await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const m0 = await metrics();
  const cpu0 = processCpu();
  const t0 = Date.now();
  await start();
  for (const { at, key } of keys) {
    const wait = t0 + at - Date.now();
    if (wait > 0) await page.waitForTimeout(wait);
    await page.keyboard.press(key);
  }
  const rest = t0 + seconds * 1000 - Date.now();
  if (rest > 0) await page.waitForTimeout(rest);
  const m1 = await metrics();
  const cpu1 = processCpu();
  const wall = (Date.now() - t0) / 1000;
  const share = (name) => (m1[name] - m0[name]) / wall;
  return {
    busy: share('TaskDuration'),
    script: share('ScriptDuration'),
    layout: share('LayoutDuration') + share('RecalcStyleDuration'),
    rendererCpu: (cpu1.renderer - cpu0.renderer) / wall,
    gpuCpu: (cpu1.gpu - cpu0.gpu) / wall,
  };
}

async function gameRun(renderer, keys) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 640 } });
  const page = await context.newPage();
  await page.goto(`${origin}/?renderer=${renderer}`);
  await page.waitForFunction(() => window.tovalinTerm.buffer.active.getLine(15)
    .translateToString(true).includes('按任意键开始游戏'));
  const drawnBy = await page.evaluate(() => window.tovalinRenderer);
  // Records every write from here on, without copying: each is a fresh slice already.
  await page.evaluate(() => {
    const term = window.tovalinTerm;
    const write = term.write.bind(term);
    window.recorded = [];
    term.write = (data, done) => {
      window.recorded.push([performance.now() - window.recordStart, data]);
      return write(data, done);
    };
  });
  const figures = await measure(page, keys, async () => {
    await page.evaluate(() => { window.recordStart = performance.now(); });
    await page.keyboard.press('x');
  });
  const stream = await page.evaluate(() =>
    window.recorded.map(([at, data]) => [at, typeof data === 'string' ? data : Array.from(data)]));
  await context.close();
  return { figures, stream, drawnBy };
}

async function replayRun(renderer, keys, stream) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 640 } });
  // The same page with no game in it: the module never starts.
  await context.route('**/tovalin.js', (route) => route.fulfill({
    contentType: 'text/javascript', body: 'var createTovalin = () => new Promise(() => {});' }));
  const page = await context.newPage();
  await page.goto(`${origin}/?renderer=${renderer}`);
  await page.waitForFunction(() => window.tovalinTerm !== undefined);
  await page.evaluate((stream) => {
    window.replay = stream.map(([at, data]) => [at, typeof data === 'string' ? data : new Uint8Array(data)]);
  }, stream);
  const figures = await measure(page, keys, () => page.evaluate(() => {
    for (const [at, data] of window.replay) setTimeout(() => window.tovalinTerm.write(data), at);
  }));
  await context.close();
  return figures;
}

// The page's own choice, as a player's first visit gets it.
{
  const context = await browser.newContext({ viewport: { width: 1000, height: 640 } });
  const page = await context.newPage();
  await page.goto(`${origin}/`);
  await page.waitForFunction(() => window.tovalinRendererWhy !== undefined);
  const [drawn, why] = await page.evaluate(() => [window.tovalinRenderer, window.tovalinRendererWhy]);
  console.log(`the page picks the ${drawn} renderer here: ${why}`);
  await context.close();
}

const pct = (x) => `${(100 * x).toFixed(1)} %`;
const figureNames = ['busy', 'script', 'layout', 'rendererCpu', 'gpuCpu'];
const results = [];
try {
  for (const renderer of ['webgl', 'dom']) {
    for (const scenario of ['keys', 'idle']) {
      const result = { renderer, scenario, game: [], replay: [], own: [] };
      for (let run = 0; run < runs; ++run) {
        const keys = keysFor(scenario);
        const game = await gameRun(renderer, keys);
        const replay = await replayRun(renderer, keys, game.stream);
        result.renderer = game.drawnBy;
        result.game.push(game.figures);
        result.replay.push(replay);
        result.own.push(Object.fromEntries(figureNames.map((n) => [n, game.figures[n] - replay[n]])));
        const bytes = game.stream.reduce((n, [, d]) => n + d.length, 0);
        console.log(`${game.drawnBy} ${scenario} run ${run + 1}: ${game.stream.length} writes, ${bytes} bytes`);
      }
      results.push(result);
    }
  }
} finally {
  await browser.close();
  server.close();
}

// Median and range of one figure over the runs.
const spread = (list, name) => {
  const values = list.map((f) => f[name]).sort((a, b) => a - b);
  const median = values[Math.floor(values.length / 2)];
  return values.length > 1 ? `${pct(median)} (${pct(values[0])} – ${pct(values.at(-1))})` : pct(median);
};
console.log(`\nPer second of play, ${seconds} s, ${runs} runs: median (range). Main thread busy, with its script`);
console.log('and layout + style parts, in the thread\'s CPU time; CPU of the renderer process and of the');
console.log('GPU process; all as shares of one core.\n');
console.log('| renderer | keys | page | main thread busy | script | layout + style | renderer CPU | GPU process CPU |');
console.log('|---|---|---|---|---|---|---|---|');
for (const r of results) {
  for (const [name, list] of [['game', r.game], ['replay', r.replay], ["**game's own**", r.own]]) {
    console.log(`| ${r.renderer} | ${r.scenario === 'keys' ? '5/s' : 'none'} | ${name} | ` +
                figureNames.map((n) => spread(list, n)).join(' | ') + ' |');
  }
}
