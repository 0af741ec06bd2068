// The playground in headless Chromium, served from build-web/ as a person would open it: it shows
// the default page turned, a drag moves the fold (at the reduced size while the pointer moves), and
// the command line it shows, run natively, writes the canvas's pixels, for a still and a turn.
//
// LEAFWRIGHT_WEB_SCREENSHOTS=DIR also saves the page as it looks after the drag and the scrub.
import assert from 'node:assert/strict';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { canvasPixels as pixelsOf, openBrowser, runShown } from './browser.mjs';
import { difference, readPng, tempDir } from './support.mjs';

let opened;
let url;
let page;

before(async () => {
  opened = await openBrowser();
  ({ url, page } = opened);
  opened.page.on('pageerror', (e) => console.error(`page error: ${e.message}`));
});

after(async () => {
  await opened?.close();
});

// The canvas's pixels, straight RGBA.
const canvasPixels = () => pixelsOf(page, () => document.getElementById('frame'));

// Waits for the render after `count` to be shown as `shown` ('full' or 'draft').
async function shown(kind, after) {
  await page.waitForFunction(([k, n]) => document.body.dataset.shown === k && Number(document.body.dataset.renders) > n,
    [kind, after], { timeout: 20000 });
  return Number(await page.evaluate(() => document.body.dataset.renders));
}

const renders = () => page.evaluate(() => Number(document.body.dataset.renders ?? 0));

async function screenshot(name) {
  const dir = process.env.LEAFWRIGHT_WEB_SCREENSHOTS;
  if (dir) await page.screenshot({ path: path.join(dir, name), fullPage: true });
}

test('the server answers on 127.0.0.1 only', async () => {
  assert.match(url, /^http:\/\/127\.0\.0\.1:\d+\/$/);
  const port = new URL(url).port;
  const outside = Object.values(os.networkInterfaces()).flat().find((a) => a.family === 'IPv4' && !a.internal);
  if (!outside) return;
  const error = await new Promise((resolve) => {
    http.get({ host: outside.address, port, timeout: 3000 }, () => resolve(null)).on('error', resolve);
  });
  assert.equal(error?.code, 'ECONNREFUSED');
});

test('the playground turns the default page, follows a drag, and shows the command that gives its pixels', async (t) => {
  const dir = tempDir(t);
  await page.goto(url);
  let count = await shown('full', 0);

  // The default page turned at the default controls, over the ground.
  const first = await canvasPixels();
  assert.deepEqual([first.width, first.height], [642, 482]);
  const line = await page.textContent('#cmd-leafwright');
  assert.equal(line, "leafwright render -o page.png --under '#39424e'");
  assert.equal(difference(first, readPng(runShown(line, dir, 'page.png'))), null);

  // Drag the fold from where it is (75%, 50%) to about (35%, 30%) of the 640 x 480 page.
  const box = await page.locator('#stage').boundingBox();
  const scale = box.width / 640;
  await page.mouse.move(box.x + 480 * scale, box.y + 240 * scale);
  await page.mouse.down();
  await page.mouse.move(box.x + 224 * scale, box.y + 144 * scale, { steps: 12 });
  count = await shown('draft', count);
  // While the pointer moves, the frame is the effect's reduced one.
  const draft = await canvasPixels();
  assert.ok(draft.width < 400, `a preview ${draft.width} wide`);
  await page.mouse.up();
  count = await shown('full', count);
  await screenshot('playground.png');

  const moved = await canvasPixels();
  assert.notEqual(difference(moved, first), null);
  const dragged = await page.textContent('#cmd-leafwright');
  const [, x, y] = /--fold-position (\d+),(\d+)/.exec(dragged) ?? [];
  assert.ok(Math.abs(x - 224) <= 2 && Math.abs(y - 144) <= 2, dragged);
  assert.equal(difference(moved, readPng(runShown(dragged, dir, 'page.png'))), null);

  // Scrub the turn to frame 20 of 48: the frame shown is the command's frame 20.
  await page.evaluate(() => {
    const scrub = document.getElementById('scrub');
    scrub.value = '20';
    scrub.dispatchEvent(new Event('input'));
    scrub.dispatchEvent(new Event('change'));
  });
  count = await shown('full', count);
  await screenshot('playground-turn.png');
  const turned = await canvasPixels();
  const turnLine = await page.textContent('#cmd-leafwright');
  assert.match(turnLine, /^leafwright turn page: '#39424e' -o turn-####\.png --frames 1-48$/);
  assert.equal(difference(turned, readPng(runShown(turnLine, dir, 'turn-0020.png'))), null);
});
