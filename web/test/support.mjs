// What the web tests share: the built module, the native command and gl-transitions file, PNG files
// and a few pictures.
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { PNG } from 'pngjs';

export const buildDir = process.env.LEAFWRIGHT_WEB_BUILD ?? path.resolve('build-web');
export const command = process.env.LEAFWRIGHT_COMMAND ?? path.resolve('build/cli/leafwright');
/// The gl-transitions file the native build made.
export const glTransition = process.env.LEAFWRIGHT_GL_TRANSITION ?? path.resolve('build/gpu/leafwright-page-turn.glsl');

export async function loadModule() {
  const { default: createLeafwright } = await import(path.join(buildDir, 'leafwright.mjs'));
  return createLeafwright();
}

export function tempDir(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'leafwright-web-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

export function writePng(file, picture) {
  const png = new PNG({ width: picture.width, height: picture.height, colorType: 6, inputHasAlpha: true });
  png.data = Buffer.from(picture.data.buffer, picture.data.byteOffset, picture.data.byteLength);
  fs.writeFileSync(file, PNG.sync.write(png, { colorType: 6 }));
}

export function readPng(file) {
  const png = PNG.sync.read(fs.readFileSync(file));
  return { width: png.width, height: png.height, data: new Uint8ClampedArray(png.data) };
}

/// Runs the native command (quietly, for render and turn); returns its status and what it wrote.
export function runNative(args) {
  const quiet = args[0] === 'info' ? [] : ['-q'];
  const r = spawnSync(command, [...args, ...quiet], { encoding: 'utf8' });
  if (r.error) throw r.error;
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

/// The message of the command's one error line.
export function nativeError(args) {
  const { status, stderr } = runNative(args);
  const m = /^leafwright: error: (.*)$/m.exec(stderr);
  return { status, message: m ? m[1] : `(no error line; status ${status}: ${stderr})` };
}

/// A picture with partial alpha and a size that is no multiple of 16: rings of colour over a
/// gradient of opacity, with a fully transparent corner and a fully opaque band.
export function partialAlpha(width = 203, height = 117) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const i = (y * width + x) * 4;
      const ring = Math.floor(Math.hypot(x - width / 3, y - height / 2) / 7);
      data[i] = (ring * 53 + x) & 255;
      data[i + 1] = (ring * 97 + y * 2) & 255;
      data[i + 2] = (x * y) & 255;
      data[i + 3] = x + y < 20 ? 0 : y > height - 12 ? 255 : Math.round((255 * x) / (width - 1));
    }
  }
  return { width, height, data };
}

/// Where two pictures first differ, or null when they are the same size with the same bytes.
export function difference(a, b) {
  if (a.width !== b.width || a.height !== b.height) return `size ${a.width}x${a.height} against ${b.width}x${b.height}`;
  if (a.data.length !== b.data.length) return `${a.data.length} bytes against ${b.data.length}`;
  let count = 0;
  let first = -1;
  for (let i = 0; i < a.data.length; ++i) {
    if (a.data[i] !== b.data[i]) {
      if (first < 0) first = i;
      ++count;
    }
  }
  if (count === 0) return null;
  const p = first >> 2;
  return `${count} samples differ, first at (${p % a.width}, ${Math.floor(p / a.width)}) channel ${first & 3}: ` +
    `${a.data[first]} against ${b.data[first]}`;
}

/// The layer's own area (width x height) of a render's enlarged frame, with `ground` (a picture of
/// the layer's size, or null for transparency) where the frame does not reach.
export function layerArea(render, width, height, ground) {
  const data = ground ? new Uint8ClampedArray(ground.data) : new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; ++y) {
    const ry = y + render.originY;
    if (ry < 0 || ry >= render.height) continue;
    const x0 = Math.max(0, -render.originX);
    const x1 = Math.min(width, render.width - render.originX);
    if (x1 <= x0) continue;
    const from = (ry * render.width + x0 + render.originX) * 4;
    data.set(render.data.subarray(from, from + (x1 - x0) * 4), (y * width + x0) * 4);
  }
  return { width, height, data };
}

/// The command line's flags for a page's controls.
export function flagsOf(controls) {
  return Object.entries(controls).flatMap(([flag, value]) => [`--${flag}`, String(value)]);
}

/// The words of a command line as a POSIX shell splits them (plain words and single quotes).
export function shellWords(line) {
  const words = [];
  let word = null;
  for (let i = 0; i < line.length; ++i) {
    const c = line[i];
    if (c === ' ') {
      if (word !== null) words.push(word);
      word = null;
    } else if (c === "'") {
      const end = line.indexOf("'", i + 1);
      if (end < 0) throw new Error(`an unclosed quote in ${line}`);
      word = (word ?? '') + line.slice(i + 1, end);
      i = end;
    } else if (c === '\\') {
      word = (word ?? '') + line[++i];
    } else {
      word = (word ?? '') + c;
    }
  }
  if (word !== null) words.push(word);
  return words;
}

/// The system's Chromium, as Debian installs it.
export function chromiumPath() {
  for (const dir of (process.env.PATH ?? '').split(':')) {
    const file = path.join(dir, 'chromium');
    if (fs.existsSync(file)) return file;
  }
  throw new Error('chromium is not on PATH; scripts/web.sh build installs it');
}
