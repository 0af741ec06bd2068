// What the browser tests share: build-web/ served by web/serve.mjs on 127.0.0.1, headless Chromium
// (Debian's, driven by playwright-core with no browser download) in an empty profile of its own, a
// canvas's pixels read back, and the `leafwright` command line a page shows run natively.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

import { buildDir, chromiumPath, runNative, shellWords } from './support.mjs';

/// Serves build-web/ and opens Chromium on it: { url, browser, page, close() }. The page's errors
/// (uncaught, or written to the console as errors) are gathered in `errors`. `context` adds to the
/// browser context's options (e.g. deviceScaleFactor). With `webgl`, WebGL2 runs on SwiftShader,
/// Chromium's GPU in software; without, there is no GPU at all.
export async function openBrowser(context = {}, { webgl = false } = {}) {
  const server = spawn(process.execPath, [new URL('../serve.mjs', import.meta.url).pathname, buildDir, '0'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.stdout.once('data', (d) => resolve(/http:\/\/\S+/.exec(String(d))[0]));
  });
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'leafwright-chromium-'));
  const browser = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    // The sandbox, but for root, where Chromium cannot have it (Playwright then passes --no-sandbox).
    chromiumSandbox: process.getuid?.() !== 0,
    // The closed network refuses connections: no background fetches, updates or sync.
    args: [...(webgl ? ['--use-angle=swiftshader', '--enable-unsafe-swiftshader'] : ['--disable-gpu']), '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 860 },
    ...context,
  });
  const page = browser.pages()[0] ?? (await browser.newPage());
  const errors = [];
  page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
  page.on('console', (m) => m.type() === 'error' && errors.push(`console: ${m.text()}`));
  return {
    url,
    browser,
    page,
    errors,
    server,
    async close() {
      await browser.close();
      fs.rmSync(profile, { recursive: true, force: true });
      const ended = new Promise((resolve) => server.once('exit', resolve));
      process.kill(server.pid, 'SIGTERM');
      await ended;
    },
  };
}

/// The pixels of the canvas `find()` returns in the page, straight RGBA (`find` runs in the page).
export async function canvasPixels(page, find) {
  const { width, height, base64 } = await page.evaluate(`(() => {
    const c = (${find})();
    const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: c.width, height: c.height, base64: btoa(text) };
  })()`);
  return { width, height, data: new Uint8ClampedArray(Buffer.from(base64, 'base64')) };
}

/// Pixels sent from the page as base64 (see canvasPixels) made a picture again.
export function fromBase64({ width, height, base64 }) {
  return { width, height, data: new Uint8ClampedArray(Buffer.from(base64, 'base64')) };
}

/// Runs the command line a page shows, writing into `dir`; returns the file of the frame shown.
export function runShown(line, dir, shownFile) {
  const words = shellWords(line);
  assert.equal(words[0], 'leafwright');
  const o = words.indexOf('-o');
  words[o + 1] = path.join(dir, words[o + 1]);
  const r = runNative(words.slice(1));
  assert.equal(r.status, 0, `${line}\n${r.stderr}`);
  return path.join(dir, shownFile);
}
