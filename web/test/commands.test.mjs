// The ffmpeg filter string and the melt command line the playground shows, run by ffmpeg and melt
// themselves with the frei0r plug-ins built beside the command: where the page says it gives the
// frame shown, ffmpeg writes the module's frame at the layer's size, and melt's transition the
// module's turn.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { before, test } from 'node:test';

import { ffmpegFilter, leafwrightCommand, meltCommand, shellWord } from '../commands.mjs';
import {
  command, difference, loadModule, partialAlpha, readPng, shellWords, tempDir, writePng,
} from './support.mjs';

const frei0rDir = process.env.LEAFWRIGHT_FREI0R_PATH ?? path.resolve(path.dirname(command), '../frei0r');
// melt bounded, and run again when MLT's avformat consumer stops before its first frame.
const meltRun = path.resolve('scripts/melt-run.sh');

let lw;
let defaults;
before(async () => {
  lw = await loadModule();
  defaults = {};
  for (const c of lw.controls()) {
    defaults[c.flag] = { popup: () => c.choices[c.default - 1].flag, point: () => '75%,50%', color: () => c.default }[c.type]?.() ??
      String(c.default);
  }
});

function ffmpeg(dir, picture, filter) {
  const input = path.join(dir, 'in.png');
  const output = path.join(dir, 'out.png');
  writePng(input, picture);
  const r = spawnSync('ffmpeg', ['-v', 'error', '-y', '-i', input, '-vf', filter, '-frames:v', '1', output], {
    encoding: 'utf8', env: { ...process.env, FREI0R_PATH: frei0rDir },
  });
  assert.equal(r.status, 0, r.stderr);
  return readPng(output);
}

// The layer's own area of a render: output pixel (x + originX, y + originY) is layer pixel (x, y).
function onLayer(frame, width, height) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const sx = x + frame.originX;
      const sy = y + frame.originY;
      if (sx < 0 || sy < 0 || sx >= frame.width || sy >= frame.height) continue;
      data.set(frame.data.subarray((sy * frame.width + sx) * 4, (sy * frame.width + sx) * 4 + 4), (y * width + x) * 4);
    }
  }
  return { width, height, data };
}

// The plug-ins write no colour where a pixel is fully transparent, where the effect leaves what it had:
// such a pixel shows nothing either way, so both sides are compared with it cleared.
function clearTransparent(picture) {
  const data = new Uint8ClampedArray(picture.data);
  for (let i = 0; i < data.length; i += 4) if (data[i + 3] === 0) data.fill(0, i, i + 4);
  return { ...picture, data };
}

// The picture widened with transparent columns, as ffmpeg's pad gives it to the filter.
function padded(picture, width) {
  const data = new Uint8ClampedArray(width * picture.height * 4);
  for (let y = 0; y < picture.height; ++y) {
    data.set(picture.data.subarray(y * picture.width * 4, (y + 1) * picture.width * 4), y * width * 4);
  }
  return { width, height: picture.height, data };
}

test('ffmpeg with the page\'s filter gives the frame it shows', async (t) => {
  const dir = tempDir(t);
  const page = lw.defaultPage();
  const alpha = partialAlpha();
  const cases = [
    ['a free fold', page, { view: 'still', controls: { controls: 'classic-ui', 'fold-position': '300,200', 'fold-direction': '330', 'fold-radius': '35', 'paper-color': '#E9DFC6', 'back-page': 'none' } }],
    ['a corner\'s turn at frame 20 of 48', page, { view: 'turn', corner: 'top-left', frames: 48, frame: 20, controls: { 'fold-radius': '40', 'light-direction': '120' } }],
    ['a free fold on a width that is no multiple of 16', alpha, { view: 'still', controls: { controls: 'classic-ui', 'fold-position': '120,50', 'fold-direction': '20', render: 'back' } }],
  ];
  for (const [name, picture, partial] of cases) {
    await t.test(name, () => {
      const setting = { next: { colour: '#000000' }, under: '#000000', corner: 'bottom-right', frames: 48, frame: 1,
        ...partial, width: picture.width, height: picture.height, defaults };
      const { filter, exact } = ffmpegFilter(setting);
      assert.ok(exact, filter);
      let expected;
      if (setting.view === 'turn') {
        expected = lw.turn(picture, null, (setting.frame - 1) / (setting.frames - 1), { corner: setting.corner, controls: setting.controls });
      } else {
        const wide = Math.ceil(picture.width / 16) * 16;
        const frame = lw.render(padded(picture, wide), { controls: setting.controls });
        expected = onLayer(frame, picture.width, picture.height);
      }
      assert.equal(difference(clearTransparent(ffmpeg(dir, picture, filter)), clearTransparent(expected)), null, filter);
    });
  }
});

test('melt with the page\'s transition gives the turn shown', (t) => {
  const dir = tempDir(t);
  const page = lw.defaultPage();
  // A second opaque picture of the same size, so that melt scales neither.
  const next = { width: page.width, height: page.height, data: new Uint8ClampedArray(page.data.length) };
  for (let i = 0; i < next.data.length; i += 4) {
    const p = i / 4;
    next.data.set([(p % page.width) & 255, Math.floor(p / page.width) & 255, 128, 255], i);
  }
  writePng(path.join(dir, 'a.png'), page);
  writePng(path.join(dir, 'b.png'), next);
  const frames = 6;
  const setting = { view: 'turn', input: 'a.png', next: { file: 'b.png' }, under: '#000000', corner: 'top-right', frames,
    frame: 1, controls: { 'fold-radius': '40', 'light-direction': '120', 'back-opacity': '60' }, width: page.width,
    height: page.height, defaults };
  // A profile of the pictures' size, where the page leaves melt its default.
  const profile = path.join(dir, 'profile');
  fs.writeFileSync(profile, `description=test\nframe_rate_num=25\nframe_rate_den=1\nwidth=${page.width}\n` +
    `height=${page.height}\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\ndisplay_aspect_num=4\n` +
    'display_aspect_den=3\ncolorspace=709\n');
  const words = shellWords(meltCommand(setting));
  assert.equal(words[0], 'melt');
  const out = words.findIndex((w) => w.startsWith('avformat:'));
  words[out] = `avformat:${path.join(dir, 'f%04d.png')}`;
  const r = spawnSync(meltRun, ['-silent', '-profile', profile, ...words.slice(1)], {
    cwd: dir, encoding: 'utf8', env: { ...process.env, FREI0R_PATH: frei0rDir },
  });
  assert.equal(r.status, 0, r.stderr);
  // The clips overlap for the turn's frames, after the first clip's own.
  for (let f = 1; f <= frames; ++f) {
    const got = readPng(path.join(dir, `f${String(frames + f).padStart(4, '0')}.png`));
    const expected = lw.turn(page, next, (f - 1) / (frames - 1), { corner: setting.corner, controls: setting.controls });
    assert.equal(difference(got, expected), null, `frame ${f} of the turn`);
  }
});

test('what the filter cannot give exactly is said so', () => {
  const base = { view: 'still', width: 640, height: 480, defaults };
  const exact = (controls) => ffmpegFilter({ ...base, controls }).exact;
  assert.equal(exact({ controls: 'classic-ui', 'fold-direction': '330' }), true);
  assert.equal(exact({ controls: 'classic-ui', 'fold-direction': '-30' }), false);
  // A corner's still fold is on the filter's turn path only where it happens to lie there.
  assert.equal(exact({ 'fold-position': '224,144' }), false);
  assert.equal(exact({ controls: 'classic-ui', 'fold-direction': '30', 'back-page': 'back.png' }), false);
});

test('command lines quote what a shell would read', () => {
  assert.equal(shellWord('#39424e'), "'#39424e'");
  assert.equal(shellWord('turn-####.png'), 'turn-####.png');
  assert.equal(shellWord("it's"), "'it'\\''s'");
  assert.equal(shellWord('Top Left Corner'), "'Top Left Corner'");
  const line = leafwrightCommand({ view: 'still', input: 'my page.png', controls: { 'fold-position': '224,144' }, under: '#39424e' });
  assert.equal(line, "leafwright render 'my page.png' -o page.png --fold-position 224,144 --under '#39424e'");
});
