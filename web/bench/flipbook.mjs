// The flipbook under a hand: a scripted drag across a 1200 x 800 spread (two 600 x 800 pages of a
// PDF made here) in headless Chromium, at device pixel ratio 1 and 2. For each frame drawn while the
// pointer moves: the time from the pointer event to the frame drawn, the draw alone, and the frames
// a second over the drag; medians and 95th percentiles, with the machine's load. The draw runs from
// the handler's asking for the frame (of a worker, by default) to its being laid over the pages;
// the browser hands pointer moves over at the start of a frame, hence the time before the handler.
//   node web/bench/flipbook.mjs [ROUNDS]
import os from 'node:os';

import { blockPage, pdfOf } from '../pdfbook.mjs';
import { openBrowser } from '../test/browser.mjs';

const rounds = Number(process.argv[2] ?? 3);
const kSteps = 90;
// Enough pages for a drag a round: each round turns one leaf over.
const book = pdfOf(Array.from({ length: 2 * rounds + 4 }, (_, i) => blockPage(600, 800, i)));

const quantile = (values, q) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const ms = (v) => `${v.toFixed(1)} ms`;

async function measure(dpr, workers, gpu) {
  const opened = await openBrowser({ deviceScaleFactor: dpr, viewport: { width: 1300, height: 900 } }, { webgl: gpu });
  // The server and the browser end with the run, whatever happens in it.
  try {
    return await measureIn(opened, dpr, workers, gpu);
  } finally {
    await opened.close();
  }
}

async function measureIn(opened, dpr, workers, gpu) {
  const { page, url } = opened;
  await page.route(`${url}bench/book.pdf`, (route) => route.fulfill({ body: Buffer.from(book), contentType: 'application/pdf' }));
  await page.route(`${url}bench.html`, (route) => route.fulfill({
    contentType: 'text/html',
    body: '<!doctype html><html><head><link rel="icon" href="data:,"></head><body style="margin:0"></body></html>',
  }));
  await page.goto(`${url}bench.html`);
  await page.evaluate(async ({ workers, gpu }) => {
    const { createFlipbook } = await import('./flipbook.mjs');
    const element = document.createElement('div');
    element.style.cssText = 'width: 1200px; height: 800px';
    document.body.append(element);
    window.book = await createFlipbook(element, { src: 'bench/book.pdf', duration: 1, workers, gpu });
    await window.book.next(); // the first spread of two pages
  }, { workers, gpu });
  const used = await page.evaluate(() => window.book.options.workers);
  const results = [];
  for (let round = 0; round < rounds; ++round) {
    await page.evaluate(() => { window.book.timings = []; });
    const load = os.loadavg()[0];
    await page.mouse.move(1196, 796);
    await page.mouse.down();
    for (let i = 1; i <= kSteps; ++i) {
      // Across the right page and over the spine, the corner lifting as a hand lifts it.
      const t = i / kSteps;
      await page.mouse.move(1196 - t * 1000, 796 - Math.sin(t * Math.PI) * 250);
    }
    const timings = await page.evaluate(() => window.book.timings);
    if (!timings.length) throw new Error(`no frame drawn: ${await page.evaluate(() => JSON.stringify({ ...document.querySelector("div").dataset, live: document.querySelector("[role=status]").textContent }))} ${opened.errors}`);
    // Let go over the left page: the page goes on over, and the next round drags the next one.
    await page.mouse.up();
    await page.waitForFunction(() => document.querySelector('div').dataset.shown === 'rest' && !window.book.busy);
    const latency = timings.map((f) => f.drawn - f.event);
    const draw = timings.map((f) => f.drawn - f.start);
    const dispatch = timings.map((f) => f.handled - f.event);
    const compose = timings.map((f) => f.drawn - f.composed);
    const drafts = timings.filter((f) => f.draft > 1).length;
    if (gpu && timings.some((f) => !f.gpu)) throw new Error('a frame of the drag was not drawn on the GPU');
    const span = (timings.at(-1).drawn - timings[0].drawn) / 1000;
    results.push({ latency, draw, dispatch, compose, fps: (timings.length - 1) / span, drafts: drafts / timings.length, load });
  }
  const all = (key) => results.flatMap((r) => r[key]);
  return {
    dpr,
    workers: used,
    gpu,
    latency: [quantile(all('latency'), 0.5), quantile(all('latency'), 0.95)],
    draw: [quantile(all('draw'), 0.5), quantile(all('draw'), 0.95)],
    dispatch: quantile(all('dispatch'), 0.5),
    compose: quantile(all('compose'), 0.5),
    fps: quantile(results.map((r) => r.fps), 0.5),
    drafts: quantile(results.map((r) => r.drafts), 0.5),
    load: results.map((r) => r.load.toFixed(1)).join(', '),
  };
}

console.log(`flipbook drag, 1200 x 800 spread (600 x 800 pages), ${rounds} rounds of ${kSteps} pointer moves, ${os.cpus().length} CPUs`);
// The viewer's own number of workers, none (every frame on the page's thread), and the GPU (WebGL2
// on SwiftShader, on the page's thread).
for (const [dpr, w, gpu] of [[1, undefined, false], [1, 0, false], [1, 0, true], [2, undefined, false], [2, 0, true]]) {
  const r = await measure(dpr, w, gpu);
  // At ratio 2 the frames while the pointer moves are drawn at half resolution (drafts).
  console.log(`dpr ${r.dpr}, ${r.gpu ? 'GPU' : `${r.workers} workers`}: pointer to frame ${ms(r.latency[0])} (p95 ${ms(r.latency[1])}), draw ${ms(r.draw[0])} ` +
    `(p95 ${ms(r.draw[1])}; of it laying the frame over the pages ${ms(r.compose)}), event to handler ${ms(r.dispatch)}, ` +
    `${r.fps.toFixed(1)} frames/s, ${Math.round(r.drafts * 100)} % drafts; load average ${r.load}`);
}
