// The flipbook in headless Chromium: a PDF made here (pages of blocks on whole pixels, which pdfjs
// and poppler fill alike) opens, turns by key, click and drag, one page or spreads, either way
// round; its frames are the module's and the `leafwright turn` command line it shows gives them
// byte for byte; bad input is told by an `error` event and leaves the book usable.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { blockPage, pdfOf } from '../pdfbook.mjs';
import { canvasPixels, fromBase64, openBrowser } from './browser.mjs';
import { difference, layerArea, loadModule, readPng, runNative, shellWords, writePng } from './support.mjs';

// A page of the book in device pixels at ratio 1: the PDF's points at 72 dpi.
const W = 200;
const H = 150;
const kPages = 4;
const kFrames = 8;

let opened;
let page;
let dir;
let lw;
const fixtures = {};

before(async () => {
  dir = fs.mkdtempSync(path.join(os.tmpdir(), 'leafwright-flipbook-'));
  const book = pdfOf(Array.from({ length: kPages }, (_, i) => blockPage(W, H, i)));
  fs.writeFileSync(path.join(dir, 'book.pdf'), book);
  execFileSync('qpdf', ['--encrypt', 'reader', 'owner', '256', '--', path.join(dir, 'book.pdf'), path.join(dir, 'locked.pdf')]);
  Object.assign(fixtures, {
    'book.pdf': book,
    'locked.pdf': fs.readFileSync(path.join(dir, 'locked.pdf')),
    'text.pdf': Buffer.from('this is a text file, not a PDF\n'.repeat(20)),
    // The header and the first objects, then nothing: no page tree, no cross-reference table.
    'cut.pdf': book.subarray(0, 200),
    // A narrow page and a low one among pages of the book's size.
    'mixed.pdf': pdfOf([blockPage(W, H, 0), blockPage(W / 2, H, 1), blockPage(W, H / 3, 2)]),
  });
  fs.writeFileSync(path.join(dir, 'mixed.pdf'), fixtures['mixed.pdf']);
  lw = await loadModule();
  opened = await openBrowser();
  page = opened.page;
  const base = opened.url;
  await page.route(`${base}fixtures/*`, (route) => {
    const name = new URL(route.request().url()).pathname.split('/').pop();
    const body = fixtures[name];
    if (body) route.fulfill({ body: Buffer.from(body), contentType: name.endsWith('.png') ? 'image/png' : 'application/pdf' });
    else route.fulfill({ status: 404, body: 'not found' });
  });
  await page.route(`${base}test.html`, (route) => route.fulfill({
    contentType: 'text/html',
    body: '<!doctype html><html><head><link rel="icon" href="data:,"></head><body style="margin:0"></body></html>',
  }));
  await page.goto(`${base}test.html`);
});

after(async () => {
  await opened?.close();
  if (dir) fs.rmSync(dir, { recursive: true, force: true });
});

// A book of `width` x `height` CSS pixels at the page's top left, as window.book; its events are
// kept in window.events and the kinds of frame it showed in window.kinds. Its frames are the CPU's,
// exact, unless the options ask for the GPU.
async function openBook(options, width = W, height = H) {
  options = { gpu: false, ...options };
  opened.errors.length = 0;
  await page.evaluate(async ({ options, width, height }) => {
    const { createFlipbook } = await import('./flipbook.mjs');
    window.book?.destroy();
    document.body.replaceChildren();
    const element = document.createElement('div');
    element.id = 'book';
    element.style.cssText = `width: ${width}px; height: ${height}px`;
    document.body.append(element);
    window.events = [];
    window.kinds = new Set();
    for (const type of ['turning', 'turned', 'zoom', 'error']) {
      element.addEventListener(type, (e) => window.events.push({ type, ...e.detail }));
    }
    new MutationObserver(() => window.kinds.add(element.dataset.shown)).observe(element, { attributes: true });
    window.book = await createFlipbook(element, options);
  }, { options, width, height });
}

const announced = () => page.evaluate(() => document.querySelector('#book [role=status]').textContent);
const until = (text) => page.waitForFunction((t) => document.querySelector('#book [role=status]').textContent === t, text,
  { timeout: 20000 });
const atRest = () => page.waitForFunction(() => document.getElementById('book').dataset.shown === 'rest' && !window.book.busy,
  null, { timeout: 20000 });
const shown = () => canvasPixels(page, () => document.querySelector('#book canvas'));
// The largest difference of a sample between two pictures of one size.
function mostOff(a, b) {
  assert.equal(`${a.width}x${a.height}`, `${b.width}x${b.height}`);
  let most = 0;
  for (let i = 0; i < a.data.length; ++i) most = Math.max(most, Math.abs(a.data[i] - b.data[i]));
  return most;
}
const errors = () => page.evaluate(() => window.events.filter((e) => e.type === 'error').map((e) => e.message));

// The command line the book shows, run natively into `out` with the book's PDF; frame n's file.
function runCommand(line, out, book = 'book.pdf') {
  const words = shellWords(line);
  assert.deepEqual(words.slice(0, 3), ['leafwright', 'turn', book]);
  words[2] = path.join(dir, book);
  words[words.indexOf('-o') + 1] = path.join(out, 'frame-####.png');
  fs.mkdirSync(out, { recursive: true });
  const r = runNative(words.slice(1));
  assert.equal(r.status, 0, `${line}\n${r.stderr}`);
  return (n) => readPng(path.join(out, `frame-${String(n).padStart(4, '0')}.png`));
}

// The frame of a held page k (from 1) in the command's book: k holds of one frame and k - 1 turns before.
const heldFrame = (k) => k + (k - 1) * kFrames;

// One column (0 or 1) of a spread's canvas.
function column(picture, c, width = W) {
  const data = new Uint8ClampedArray(width * picture.height * 4);
  for (let y = 0; y < picture.height; ++y) {
    data.set(picture.data.subarray((y * picture.width + c * width) * 4, (y * picture.width + (c + 1) * width) * 4), y * width * 4);
  }
  return { width, height: picture.height, data };
}

// A picture as a canvas holds it: colour multiplied by alpha (rounded), so that a frame with partial
// alpha compares as it can be shown.
function premultiplied(picture) {
  const data = new Uint8ClampedArray(picture.data);
  for (let i = 0; i < data.length; i += 4) {
    for (let c = 0; c < 3; ++c) data[i + c] = Math.round((data[i + c] * data[i + 3]) / 255);
  }
  return { ...picture, data };
}

// A frame well into the turn from page k, read with its number in one go, against the command's
// (as a canvas holds them, when `held` is premultiplied).
async function catchTurnFrame(k, frame, held = (p) => p) {
  await page.waitForFunction((first) => Number(document.getElementById('book').dataset.frame) >= first,
    heldFrame(k) + 3, { timeout: 20000 });
  const caught = await page.evaluate(() => {
    const c = document.querySelector('#book canvas');
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    const e = document.getElementById('book');
    return { shown: e.dataset.shown, frame: Number(e.dataset.frame), width: c.width, height: c.height, base64: btoa(text) };
  });
  assert.equal(caught.shown, 'turn');
  assert.ok(caught.frame > heldFrame(k) && caught.frame < heldFrame(k + 1), `frame ${caught.frame}`);
  assert.equal(difference(held(fromBase64(caught)), held(frame(caught.frame))), null, `frame ${caught.frame}`);
}

const transparent = (picture) => picture.data.every((v, i) => i % 4 !== 3 || v === 0);

describe('one page at a time', () => {
  for (const { rtl, ahead, vertical, corner } of [
    { rtl: false, ahead: 'ArrowRight', vertical: 'bottom', corner: 'bottom-right' },
    { rtl: true, ahead: 'ArrowLeft', vertical: 'bottom', corner: 'bottom-left' },
    { rtl: false, ahead: 'ArrowRight', vertical: 'top', corner: 'top-right' },
  ]) {
    test(`${rtl ? 'right to left' : 'left to right'}: ${ahead} turns from the ${corner} corner, each frame the command's`, async () => {
      await openBook({ src: 'fixtures/book.pdf', spreads: false, rtl, corner: vertical, frames: kFrames, duration: 4000 });
      const line = await page.evaluate(() => window.book.command('turns.mp4'));
      assert.equal(line, `leafwright turn book.pdf -o turns.mp4 --size ${W}x${H} --hold 1f --duration ${kFrames}f --corner ${corner}`);
      const frame = runCommand(line, path.join(dir, `keys-${corner}`));
      assert.equal(await announced(), `Page 1 of ${kPages}`);
      assert.equal(difference(await shown(), frame(heldFrame(1))), null, 'page 1 as pdftoppm renders it');

      await page.focus('#book');
      await page.keyboard.press(ahead);
      await catchTurnFrame(1, frame);
      await until(`Page 2 of ${kPages}`);
      await atRest();
      assert.equal(difference(await shown(), frame(heldFrame(2))), null);

      await page.evaluate(() => { window.book.options.duration = 30; });
      for (const [key, text] of [['End', `Page ${kPages} of ${kPages}`], ['PageUp', `Page ${kPages - 1} of ${kPages}`],
        ['Home', `Page 1 of ${kPages}`], ['PageDown', `Page 2 of ${kPages}`]]) {
        await page.keyboard.press(key);
        await until(text);
      }
      const events = await page.evaluate(() => window.events.filter((e) => e.type === 'turned').map((e) => e.page));
      assert.deepEqual(events, [2, kPages, kPages - 1, 1, 2]);
      assert.deepEqual(opened.errors, []);
    });
  }

  // On the GPU the frame under the pointer is held within the GPU's bounds (the GPU test's) of the
  // exact one; at rest it is exact.
  for (const { workers, gpu } of [{ workers: 0, gpu: false }, { workers: 2, gpu: false }, { workers: 0, gpu: true }]) {
    test(`a drag shows the module's frame for the fold point under the pointer, ${gpu ? 'drawn on the GPU' : workers ? 'from workers' : 'on the page\'s thread'}; released it goes on over, or back`, async () => {
      await openBook({ src: 'fixtures/book.pdf', spreads: false, frames: kFrames, duration: 60, workers, gpu });
      const frame = runCommand(await page.evaluate(() => window.book.command()), path.join(dir, `drag-${workers}`));
      const box = await page.locator('#book canvas').boundingBox();
      await page.mouse.move(box.x + W - 4, box.y + H - 4);
      await page.mouse.down();
      await page.mouse.move(box.x + W - 10, box.y + H - 10);
      // With workers, the frames below are theirs once they hold the drag's pictures.
      if (workers) await page.waitForFunction(() => window.book.dragState?.poolReady, null, { timeout: 20000 });
      // A shallow fold, and one deep enough that the frame leaves part of the page to the one beneath.
      for (const [x, y] of [[120, 100], [40, 30]]) {
        await page.mouse.move(box.x + x, box.y + y, { steps: 8 });
        await page.waitForFunction((p) => document.getElementById('book').dataset.point === p, `${x},${y}`, { timeout: 20000 });
        const render = lw.render(frame(heldFrame(1)), {
          controls: { controls: 'bottom-right', 'fold-position': `${x},${y}` },
          under: frame(heldFrame(2)),
        });
        const exact = layerArea(render, W, H, frame(heldFrame(2)));
        if (gpu) {
          assert.equal(await page.evaluate(() => window.book.shown.gpu), true, 'drawn on the GPU');
          assert.ok(mostOff(await shown(), exact) <= 2, `${x},${y}: ${difference(await shown(), exact)}`);
        } else {
          assert.equal(difference(await shown(), exact), null, `${x},${y}`);
        }
      }
      await page.mouse.move(box.x + 20, box.y + 60, { steps: 4 });
      await page.mouse.up();
      await until(`Page 2 of ${kPages}`);
      await atRest();

      // Page 1 taken back by its corner from the left and let go short of the middle: it lies down again.
      await page.mouse.move(box.x + 4, box.y + H - 4);
      await page.mouse.down();
      await page.mouse.move(box.x + 150, box.y + H - 10, { steps: 6 });
      await page.mouse.up();
      await until(`Page 1 of ${kPages}`);
      await atRest();
      assert.equal(difference(await shown(), frame(heldFrame(1))), null);

      // Dragged only a little and let go, the page falls back.
      await page.mouse.move(box.x + W - 4, box.y + H - 4);
      await page.mouse.down();
      await page.mouse.move(box.x + W - 40, box.y + H - 30, { steps: 4 });
      await page.mouse.up();
      await atRest();
      assert.equal(await announced(), `Page 1 of ${kPages}`);
      assert.equal(difference(await shown(), frame(heldFrame(1))), null);
      assert.deepEqual(opened.errors, []);
    });
  }

  test('a click on a page\'s outer part turns it; one in the middle does not', async () => {
    await openBook({ src: 'fixtures/book.pdf', spreads: false, duration: 30 });
    const box = await page.locator('#book canvas').boundingBox();
    for (const [x, text] of [[W - 10, 2], [W - 10, 3], [W / 2, 3], [10, 2]]) {
      await page.mouse.click(box.x + x, box.y + H / 2);
      await until(`Page ${text} of ${kPages}`);
      await atRest();
    }
    assert.deepEqual(opened.errors, []);
  });
});

describe('spreads', () => {
  for (const { rtl, grab, to, coverColumn } of [
    { rtl: false, grab: [2 * W - 4, H - 4], to: [40, H - 30], coverColumn: 1 },
    { rtl: true, grab: [4, H - 4], to: [2 * W - 40, H - 30], coverColumn: 0 },
  ]) {
    test(`${rtl ? 'right to left' : 'left to right'}: the cover alone, a page dragged over, the back cover alone`, async () => {
      await openBook({ src: 'fixtures/book.pdf', rtl, frames: kFrames, duration: 60 }, 2 * W, H);
      const frame = runCommand(await page.evaluate(() => window.book.command()), path.join(dir, `spread-${rtl}`));
      const page1 = await shown();
      assert.equal(page1.width, 2 * W, 'two pages side by side');
      assert.equal(await announced(), `Page 1 of ${kPages}`);
      assert.equal(difference(column(page1, coverColumn), frame(heldFrame(1))), null);
      assert.ok(transparent(column(page1, 1 - coverColumn)), 'nothing beside the cover');

      const box = await page.locator('#book canvas').boundingBox();
      await page.mouse.move(box.x + grab[0], box.y + grab[1]);
      await page.mouse.down();
      await page.mouse.move(box.x + to[0], box.y + to[1], { steps: 10 });
      await page.waitForFunction(() => document.getElementById('book').dataset.shown === 'drag', null, { timeout: 20000 });
      await page.mouse.up();
      await until(`Pages 2 and 3 of ${kPages}`);
      await atRest();
      // Page 2 on the side pages turn to, page 3 on the side they turn from.
      const spread = await shown();
      assert.equal(difference(column(spread, 1 - coverColumn), frame(heldFrame(2))), null);
      assert.equal(difference(column(spread, coverColumn), frame(heldFrame(3))), null);

      await page.focus('#book');
      await page.keyboard.press('End');
      await until(`Page ${kPages} of ${kPages}`);
      await atRest();
      const last = await shown();
      assert.equal(difference(column(last, 1 - coverColumn), frame(heldFrame(kPages))), null);
      assert.ok(transparent(column(last, coverColumn)), 'nothing beside the back cover');
      assert.deepEqual(opened.errors, []);
    });
  }
});

test('a finger drags a page over; two fingers pinch the book larger, rendered again at the new scale', async () => {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 2 });
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', {
    type, touchPoints: points.map(([x, y], id) => ({ x, y, id })),
  });
  try {
    await openBook({ src: 'fixtures/book.pdf', spreads: false, duration: 60 });
    const box = await page.locator('#book canvas').boundingBox();
    await touch('touchStart', [[box.x + W - 4, box.y + H - 4]]);
    for (let i = 1; i <= 8; ++i) await touch('touchMove', [[box.x + W - 4 - i * 20, box.y + H - 4 - i * 8]]);
    await page.waitForFunction(() => document.getElementById('book').dataset.shown === 'drag', null, { timeout: 20000 });
    await touch('touchEnd', []);
    await until(`Page 2 of ${kPages}`);
    await atRest();

    const [cx, cy] = [box.x + W / 2, box.y + H / 2];
    await touch('touchStart', [[cx - 20, cy], [cx + 20, cy]]);
    for (let i = 1; i <= 5; ++i) await touch('touchMove', [[cx - 20 - i * 4, cy], [cx + 20 + i * 4, cy]]);
    await touch('touchEnd', []);
    await page.waitForFunction(() => window.events.some((e) => e.type === 'zoom'), null, { timeout: 20000 });
    await atRest();
    // Fingers from 40 to 80 pixels apart: twice the size, and the page rendered at it.
    const zoom = await page.evaluate(() => window.book.zoom);
    assert.equal(zoom, 2);
    const zoomed = await shown();
    assert.deepEqual([zoomed.width, zoomed.height], [2 * W, 2 * H]);
    assert.equal(await announced(), `Page 2 of ${kPages}`, 'a pinch turns nothing');
  } finally {
    await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: false });
    await cdp.detach();
  }
  assert.deepEqual(opened.errors, []);
});

test('pages of other sizes are fitted into the first page\'s box and centred, as the command\'s book lays and turns them', async () => {
  await openBook({ src: 'fixtures/mixed.pdf', spreads: false, frames: kFrames, duration: 3000 });
  const frame = runCommand(await page.evaluate(() => window.book.command()), path.join(dir, 'mixed'), 'mixed.pdf');
  for (const n of [1, 2, 3]) {
    if (n > 1) {
      // Each turn's frames too, margins and all. Where the turn leaves partial alpha (its shadow
      // over a margin) a canvas, holding colour multiplied by alpha, keeps it only so.
      await page.evaluate(() => { window.book.next(); });
      await catchTurnFrame(n - 1, frame, premultiplied);
      await until(`Page ${n} of 3`);
      await atRest();
    }
    assert.equal(difference(await shown(), frame(heldFrame(n))), null, `page ${n}`);
  }
  assert.deepEqual(opened.errors, []);
});

test('with reduced motion pages turn without the animation', async () => {
  for (const reducedMotion of ['no-preference', 'reduce']) {
    await page.emulateMedia({ reducedMotion });
    await openBook({ src: 'fixtures/book.pdf', spreads: false, duration: 200 });
    await page.focus('#book');
    await page.keyboard.press('ArrowRight');
    await until(`Page 2 of ${kPages}`);
    await atRest();
    const kinds = await page.evaluate(() => [...window.kinds]);
    assert.equal(kinds.includes('turn'), reducedMotion !== 'reduce', `${reducedMotion}: ${kinds}`);
  }
  await page.emulateMedia({ reducedMotion: 'no-preference' });
  assert.deepEqual(opened.errors, []);
});

test('Ctrl + wheel zooms: the page is rendered again at the new scale, as the command renders it at that size, and pans', async () => {
  await openBook({ src: 'fixtures/book.pdf', spreads: false });
  const box = await page.locator('#book canvas').boundingBox();
  await page.mouse.move(box.x + W / 2, box.y + H / 2);
  await page.keyboard.down('Control');
  // A zoom of 2 (e^(208 / 300) in hundredths), where the blocks again cover whole pixels.
  await page.mouse.wheel(0, -208);
  await page.keyboard.up('Control');
  await page.waitForFunction(() => window.events.some((e) => e.type === 'zoom'), null, { timeout: 20000 });
  await atRest();
  const zoomed = await shown();
  assert.deepEqual([zoomed.width, zoomed.height], [2 * W, 2 * H]);
  const line = await page.evaluate(() => window.book.command());
  assert.match(line, new RegExp(`--size ${zoomed.width}x${zoomed.height} `));
  assert.equal(difference(zoomed, runCommand(line, path.join(dir, 'zoom'))(1)), null);

  // Zoomed, a drag pans the page and turns nothing; a click on its outer part still turns.
  const where = () => page.locator('#book canvas').boundingBox();
  const before = await where();
  await page.mouse.move(box.x + W / 2, box.y + H / 2);
  await page.mouse.down();
  await page.mouse.move(box.x + W / 2 + 30, box.y + H / 2 + 20, { steps: 5 });
  await page.mouse.up();
  const after = await where();
  assert.deepEqual([after.x - before.x, after.y - before.y], [30, 20]);
  assert.equal(await announced(), `Page 1 of ${kPages}`);
  await page.mouse.click(box.x + W - 5, box.y + H / 2);
  await until(`Page 2 of ${kPages}`);
  assert.deepEqual(opened.errors, []);
});

test('at device pixel ratio 2 the pages are rendered at twice the pixels, as the command renders them at that size, and a drag sharpens when it rests', async () => {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Emulation.setDeviceMetricsOverride', { width: 1280, height: 860, deviceScaleFactor: 2, mobile: false });
  try {
    await openBook({ src: 'fixtures/book.pdf', spreads: false, frames: kFrames, duration: 60 });
    const sharp = await shown();
    assert.deepEqual([sharp.width, sharp.height], [2 * W, 2 * H]);
    const box = await page.locator('#book canvas').boundingBox();
    assert.deepEqual([box.width, box.height], [W, H], 'in the same CSS pixels');
    const line = await page.evaluate(() => window.book.command());
    const frame = runCommand(line, path.join(dir, 'dpr2'));
    assert.equal(difference(sharp, frame(1)), null);

    // Dragged, the page is drawn at half resolution while the pointer moves, sharp once it rests.
    await page.mouse.move(box.x + W - 2, box.y + H - 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 120, box.y + 100, { steps: 8 });
    await page.waitForFunction(() => window.kinds.has('draft'), null, { timeout: 20000 });
    await page.waitForFunction(() => document.getElementById('book').dataset.shown === 'drag', null, { timeout: 20000 });
    assert.equal(await page.evaluate(() => document.getElementById('book').dataset.point), '240,200');
    const render = lw.render(frame(1), { controls: { controls: 'bottom-right', 'fold-position': '240,200' }, under: frame(heldFrame(2)) });
    assert.equal(difference(await shown(), layerArea(render, 2 * W, 2 * H, frame(heldFrame(2)))), null);
    await page.mouse.move(box.x + 20, box.y + 60, { steps: 4 });
    await page.mouse.up();
    await until(`Page 2 of ${kPages}`);
  } finally {
    await cdp.send('Emulation.clearDeviceMetricsOverride');
    await cdp.detach();
  }
  assert.deepEqual(opened.errors, []);
});

describe('bad input gives an error event and a usable book', () => {
  const picture = (name, seed) => {
    const file = path.join(dir, name);
    const data = new Uint8ClampedArray(W * H * 4).map((_, i) => (i % 4 === 3 ? 255 : (i * seed) & 255));
    writePng(file, { width: W, height: H, data });
    fixtures[name] = fs.readFileSync(file);
    return `fixtures/${name}`;
  };
  for (const { what, options, message, pages, missing } of [
    { what: 'a damaged PDF', options: { src: 'fixtures/cut.pdf' }, message: /damaged|PDF/, pages: 0 },
    { what: 'a file that is no PDF', options: { src: 'fixtures/text.pdf' }, message: /not a PDF/, pages: 0 },
    { what: 'an encrypted PDF', options: { src: 'fixtures/locked.pdf' }, message: /encrypted/, pages: 0 },
    { what: 'a PDF that is not there', options: { src: 'fixtures/gone.pdf' }, message: /gone\.pdf/, pages: 0, missing: true },
    { what: 'no pages', options: { pages: [] }, message: /no pages/, pages: 0 },
    { what: 'a picture that fails to load', options: { pages: ['p1', 'missing', 'p3'] }, message: /page 2: .*missing\.png.*404/, pages: 3, missing: true },
  ]) {
    test(what, async () => {
      if (options.pages) options.pages = options.pages.map((p, i) => (p === 'missing' ? 'fixtures/missing.png' : picture(`${p}.png`, i + 3)));
      await openBook({ ...options, spreads: false, duration: 30 });
      const told = await errors();
      assert.equal(told.length > 0, true, 'an error event');
      assert.match(told[0], message);
      assert.equal(await page.evaluate(() => window.book.pageCount), pages);
      // Still usable: a missing page is paper and the others turn; another book opens in its place.
      if (pages) {
        await page.evaluate(() => window.book.next());
        await until(`Page 2 of ${pages}`);
        await page.evaluate(() => window.book.next());
        await until(`Page 3 of ${pages}`);
      }
      await page.evaluate(() => window.book.load({ src: 'fixtures/book.pdf' }));
      await page.evaluate(() => window.book.next());
      await until(`Page 2 of ${kPages}`);
      // The browser itself logs a missing file's 404; nothing else is an error.
      const seen = missing ? opened.errors.filter((e) => !/Failed to load resource: .* 404/.test(e)) : opened.errors;
      assert.deepEqual(seen, []);
    });
  }

  test('a page past the end', async () => {
    await openBook({ src: 'fixtures/book.pdf', spreads: false, duration: 30 });
    assert.equal(await page.evaluate((n) => window.book.goTo(n + 1), kPages), false);
    assert.deepEqual(await errors(), [`there is no page ${kPages + 1}: the book has ${kPages} pages`]);
    assert.equal(await page.evaluate(() => window.book.goTo(3)), true);
    assert.equal(await announced(), `Page 3 of ${kPages}`);
    assert.deepEqual(opened.errors, []);
  });
});

test('500 turns leave the module\'s heap and the page\'s memory where they were', async () => {
  const cdp = await page.context().newCDPSession(page);
  await openBook({ pages: [0, 1, 2].map((seed) => picture3(seed)), spreads: false, frames: 3, duration: 1 });
  const used = async () => {
    await cdp.send('HeapProfiler.collectGarbage');
    const { usedSize } = await cdp.send('Runtime.getHeapUsage');
    return { js: usedSize, module: await page.evaluate(() => window.book.lw.heapInUse()) };
  };
  const turns = (n) => page.evaluate(async (n) => {
    for (let i = 0; i < n; ++i) await (i % 4 < 2 ? window.book.next() : window.book.previous());
  }, n);
  // A first round settles what is made once (the module's set-up, the pictures kept).
  await turns(20);
  const before = await used();
  await turns(500);
  const after = await used();
  assert.equal(after.module, before.module);
  // One frame of 160 x 120 kept per turn would be 38 MB.
  assert.ok(after.js - before.js < 4e6, `the page's heap grew from ${before.js} to ${after.js} bytes`);
  await cdp.detach();
  assert.deepEqual(opened.errors, []);
});

// A picture of 160 x 120 for the turns above, as the page's own ImageData-like object.
function picture3(seed) {
  const width = 160;
  const height = 120;
  const data = Array.from({ length: width * height * 4 }, (_, i) => (i % 4 === 3 ? 255 : (i * (seed + 2) + seed * 80) & 255));
  return { width, height, data };
}

test('the demo page opens its generated book, turns it and shows the command line', async () => {
  opened.errors.length = 0;
  await page.goto(`${opened.url}book.html`);
  const book = page.locator('leafwright-book');
  const live = () => page.evaluate(() => document.querySelector('leafwright-book').shadowRoot.querySelector('[role=status]').textContent);
  await page.waitForFunction(() => document.querySelector('leafwright-book')?.dataset.shown === 'rest', null, { timeout: 20000 });
  assert.equal(await live(), 'Page 1 of 12');
  await page.click('#next');
  await page.waitForFunction(() => document.getElementById('status').textContent === '2 / 12', null, { timeout: 20000 });
  assert.equal(await live(), 'Pages 2 and 3 of 12');
  assert.match(await page.textContent('#command'), /^leafwright turn demo-book\.pdf -o book\.mp4 --size \d+x\d+ --hold 1f --duration 24f --corner bottom-right$/);
  // Held mid-drag for the README's picture.
  const box = await book.locator('canvas').boundingBox();
  await page.mouse.move(box.x + box.width - 3, box.y + box.height - 3);
  await page.mouse.down();
  await page.mouse.move(box.x + box.width * 0.35, box.y + box.height * 0.75, { steps: 12 });
  await page.waitForFunction(() => document.querySelector('leafwright-book').dataset.shown === 'drag', null, { timeout: 20000 });
  const dir = process.env.LEAFWRIGHT_WEB_SCREENSHOTS;
  if (dir) await page.screenshot({ path: path.join(dir, 'flipbook.png') });
  await page.mouse.up();
  await page.waitForFunction(() => document.getElementById('status').textContent === '4 / 12', null, { timeout: 20000 });
  assert.deepEqual(opened.errors, []);
  await page.goto(`${opened.url}test.html`);
});
