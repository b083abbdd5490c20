// SPDX-License-Identifier: MIT
// Lighthouse on the page as serve.mjs serves it, in Debian's Chromium, once as a desktop and
// once as a phone. Accessibility, Best Practices and SEO do not depend on timing: each must be
// 100, and the audits that fall short are named. Performance does, on a shared machine: it is
// only reported (with --runs N, its median and range over N runs: the figures of
// docs/performance.md), never checked.
//   node lighthouse.mjs BUILD_WEB_DIR [--runs N]
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import * as chromeLauncher from 'chrome-launcher';
import lighthouse from 'lighthouse';
import desktopConfig from 'lighthouse/core/config/desktop-config.js';
import { serve } from './serve.mjs';

const dir = process.argv[2] ?? '../build-web';
const runsAt = process.argv.indexOf('--runs');
const runs = runsAt > 0 ? Number(process.argv[runsAt + 1]) : 1;
const checked = ['accessibility', 'best-practices', 'seo'];

const server = await serve(dir, 0);
const url = `http://127.0.0.1:${server.address().port}/`;
let failed = false;

// One Lighthouse run in a browser of its own, on a fresh profile.
async function audit(config) {
  const profile = mkdtempSync(join(tmpdir(), 'tovalin-lighthouse-'));
  const chrome = await chromeLauncher.launch({
    chromePath: '/usr/bin/chromium',
    userDataDir: profile,
    chromeFlags: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  try {
    const result = await lighthouse(url, { port: chrome.port, output: 'json', logLevel: 'error' }, config);
    return result.lhr;
  } finally {
    await chrome.kill();
    rmSync(profile, { recursive: true, force: true });
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
try {
  for (const [form, config] of [['desktop', desktopConfig], ['mobile', undefined]]) {
    const performance = [];
    const metrics = { 'first-contentful-paint': [], 'largest-contentful-paint': [],
                      'total-blocking-time': [], 'speed-index': [] };
    for (let run = 0; run < runs; ++run) {
      const lhr = await audit(config);
      performance.push(Math.round(lhr.categories.performance.score * 100));
      for (const [id, values] of Object.entries(metrics)) values.push(Math.round(lhr.audits[id].numericValue));
      if (run > 0) continue;
      for (const id of checked) {
        const category = lhr.categories[id];
        const score = Math.round(category.score * 100);
        const short = category.auditRefs.map((ref) => lhr.audits[ref.id])
          .filter((a) => a.score !== null && a.score < 1 && a.scoreDisplayMode !== 'informative' &&
                         a.scoreDisplayMode !== 'manual' && a.scoreDisplayMode !== 'notApplicable')
          .map((a) => `${a.id} (${a.title})`);
        const ok = score === 100;
        if (!ok) failed = true;
        console.log(`${ok ? 'ok  ' : 'FAIL'} ${form}: ${category.title} ${score}${short.length ? ': ' + short.join('; ') : ''}`);
      }
      const cls = lhr.audits['cumulative-layout-shift'].numericValue;
      console.log(`     ${form}: CLS ${cls.toFixed(3)}, LCP ${Math.round(lhr.audits['largest-contentful-paint'].numericValue)} ms`);
    }
    console.log(`     ${form}: Performance ${runs > 1
      ? `median ${median(performance)}, range ${Math.min(...performance)}-${Math.max(...performance)} over ${runs} runs (${performance.join(', ')})`
      : performance[0]} (reported, not checked)`);
    for (const [id, values] of Object.entries(metrics)) {
      console.log(`     ${form}: ${id} median ${median(values)} ms, range ${Math.min(...values)}-${Math.max(...values)}`);
    }
  }
} finally {
  server.closeAllConnections();
  server.close();
}
process.exit(failed ? 1 : 0);
