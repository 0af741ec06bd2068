// The module's frame in Node and in headless Chromium against the same frame natively on one thread
// (lw_web_frame_times): the embedded page at 640 x 360 and 1920 x 1080, default controls, render()
// as a page calls it (the effect set up, the picture in, the frame out). Rounds alternate the three,
// so load on a shared machine falls on each; the medians and their ratios are printed.
//   node web/bench/frame.mjs NATIVE_PROGRAM [ROUNDS]
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

import { chromiumPath } from '../test/support.mjs';

const [native, roundsText = '5'] = process.argv.slice(2);
const rounds = Number(roundsText);
const runs = 15;
const sizes = [[640, 360], [1920, 1080]];
const buildDir = process.env.LEAFWRIGHT_WEB_BUILD ?? path.resolve('build-web');
const { default: createLeafwright } = await import(path.join(buildDir, 'leafwright.mjs'));
const lw = await createLeafwright();

// The page's module served as the playground serves it, in a browser of its own profile.
const server = spawn(process.execPath, [new URL('../serve.mjs', import.meta.url).pathname, buildDir, '0'], {
  stdio: ['ignore', 'pipe', 'inherit'],
});
const url = await new Promise((resolve) => server.stdout.once('data', (d) => resolve(/http:\/\/\S+/.exec(String(d))[0])));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'leafwright-bench-'));
const browser = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumPath(),
  headless: true,
  // The sandbox, but for root, where Chromium cannot have it (Playwright then passes --no-sandbox).
  chromiumSandbox: process.getuid?.() !== 0,
  args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
});
const page = browser.pages()[0] ?? (await browser.newPage());
await page.goto(`${url}leafwright.mjs`);
const inBrowser = (sizesRuns) => page.evaluate(async ([list, n, moduleUrl]) => {
  const { default: create } = await import(moduleUrl);
  window.lw ??= await create();
  const out = {};
  for (const [w, h] of list) {
    const picture = window.lw.defaultPage(w, h);
    out[`${w}x${h}`] = [];
    for (let i = -2; i < n; ++i) {
      const start = performance.now();
      window.lw.render(picture, {});
      if (i >= 0) out[`${w}x${h}`].push(performance.now() - start);
    }
  }
  return out;
}, [sizesRuns, runs, `${url}leafwright.mjs`]);

const times = Object.fromEntries(sizes.map(([w, h]) => [`${w}x${h}`, { native: [], node: [], chromium: [] }]));
for (let round = 0; round < rounds; ++round) {
  const r = spawnSync(native, [...sizes.map(([w, h]) => `${w}x${h}`), '--runs', String(runs)], { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${native}: ${r.stderr}`);
  for (const line of r.stdout.trim().split('\n')) {
    const [size, ...ms] = line.split(' ');
    times[size].native.push(...ms.map(Number));
  }
  for (const [w, h] of sizes) {
    const page = lw.defaultPage(w, h);
    for (let i = -2; i < runs; ++i) {
      const start = performance.now();
      lw.render(page, {});
      const took = performance.now() - start;
      if (i >= 0) times[`${w}x${h}`].node.push(took);
    }
  }
  for (const [size, ms] of Object.entries(await inBrowser(sizes))) times[size].chromium.push(...ms);
}
const version = browser.browser()?.version() ?? '';
await browser.close();
fs.rmSync(profile, { recursive: true, force: true });
process.kill(server.pid, 'SIGTERM');

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
console.log(`Node ${process.versions.node}, Chromium ${version}, ${rounds} rounds of ${runs} frames each; ` +
  `medians in ms; load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}`);
console.log('| frame | native, 1 thread | Node | × native | Chromium | × native |');
console.log('|---|---:|---:|---:|---:|---:|');
for (const [size, t] of Object.entries(times)) {
  const [n, w, c] = [median(t.native), median(t.node), median(t.chromium)];
  console.log(`| ${size.replace('x', ' × ')} | ${n.toFixed(2)} | ${w.toFixed(2)} | ${(w / n).toFixed(2)} | ` +
    `${c.toFixed(2)} | ${(c / n).toFixed(2)} |`);
}
