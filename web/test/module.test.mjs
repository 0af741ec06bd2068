// The WebAssembly module in Node against the native command: the same pictures and controls give
// the same frames, byte for byte, and the same messages for what either refuses.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { before, describe, test } from 'node:test';

import {
  difference, flagsOf, layerArea, loadModule, nativeError, partialAlpha, readPng, runNative, tempDir, writePng,
} from './support.mjs';

let lw;
let page;
let alpha;

before(async () => {
  lw = await loadModule();
  page = lw.defaultPage();
  alpha = partialAlpha();
});

// Pictures by name: `page` is the command's embedded page (no input file), the others are written
// to PNG files for the command to read.
function pictures(dir) {
  const files = { alpha: path.join(dir, 'alpha.png'), pageFile: path.join(dir, 'page.png') };
  writePng(files.alpha, alpha);
  writePng(files.pageFile, page);
  return {
    picture: (name) => ({ page, alpha, pageFile: page }[name]),
    input: (name) => (name === 'page' ? [] : [files[name]]),
    file: (name) => files[name],
  };
}

describe('render gives the command\'s frame', () => {
  // [name, picture, options]; a picture option (back page, under) names a picture.
  const cases = [
    ['defaults on the page', 'page', {}],
    ['top left', 'page', { controls: { controls: 'top-left', 'fold-position': '40%,45%', 'light-direction': '150' } }],
    ['top right', 'page', { controls: { controls: 'top-right', 'fold-position': '60%,35%' } }],
    ['bottom left, wide curl', 'page', { controls: { controls: 'bottom-left', 'fold-position': '30%,60%', 'fold-radius': '80' } }],
    ['free fold', 'page', { controls: { controls: 'classic-ui', 'fold-position': '55%,55%', 'fold-direction': '-30', 'fold-radius': '35' } }],
    ['back only, paper back', 'page', { controls: { render: 'back', 'back-page': 'none', 'fold-position': '35%,30%' } }],
    ['front only', 'page', { controls: { render: 'front', 'fold-position': '45%,40%' } }],
    ['paper colour, opaque back', 'page', { controls: { 'back-page': 'none', 'paper-color': '#E9DFC6', 'back-opacity': '100', 'fold-position': '45%,40%' } }],
    ['labels and loose spellings', 'page', { controls: { controls: 'Top Left Corner', 'fold-position': ' 35%, 30% ', 'fold-radius': '+4e1', 'paper-color': '233,223,198', render: 'Front & Back Page' } }],
    ['partial alpha, defaults', 'alpha', {}],
    ['partial alpha, free fold in pixels', 'alpha', { controls: { controls: 'classic-ui', 'fold-direction': '20', 'fold-position': '120,50', 'fold-radius': '12' } }],
    ['partial alpha, back only, back self', 'alpha', { controls: { render: 'back', 'back-page': 'self', 'fold-position': '50%,40%' } }],
    ['a back page of another size', 'alpha', { controls: { controls: 'top-left', 'fold-position': '70%,80%', 'back-page': 'pageFile' } }],
    ['downsampled over a colour', 'page', { downsample: 2, under: '#39424e', controls: { 'fold-position': '35%,30%' } }],
    ['downsampled by X,Y, wide pixels, over a picture', 'alpha', { downsample: '3,2', pixelAspect: '4/3', under: 'pageFile', controls: { 'fold-position': '45%,40%' } }],
    ['nothing folded', 'page', { controls: { 'fold-position': '100%,100%' } }],
    ['turned past the far corner', 'page', { controls: { 'fold-position': '-60%,-60%' } }],
  ];

  test('each setting', async (t) => {
    const dir = tempDir(t);
    const p = pictures(dir);
    for (const [name, picture, options] of cases) {
      await t.test(name, () => {
        // 'pageFile' is the page as a picture for the module and as a file for the command.
        const forWeb = (v) => (v === 'pageFile' ? p.picture(v) : v);
        const forNative = (v) => (v === 'pageFile' ? p.file(v) : v);
        const controls = Object.entries(options.controls ?? {});
        const webOptions = { ...options, controls: Object.fromEntries(controls.map(([f, v]) => [f, forWeb(v)])) };
        if (options.under !== undefined) webOptions.under = forWeb(options.under);
        const args = ['render', ...p.input(picture), '-o', path.join(dir, 'out.png'), '--report', path.join(dir, 'report.json'),
          ...flagsOf(Object.fromEntries(controls.map(([f, v]) => [f, forNative(v)])))];
        if (options.downsample !== undefined) args.push('--downsample', String(options.downsample));
        if (options.pixelAspect !== undefined) args.push('--pixel-aspect', options.pixelAspect);
        if (options.under !== undefined) args.push('--under', forNative(options.under));

        const native = runNative(args);
        assert.equal(native.status, 0, native.stderr);
        const expected = readPng(path.join(dir, 'out.png'));
        const setup = JSON.parse(fs.readFileSync(path.join(dir, 'report.json'), 'utf8')).frames[0].frameSetup;

        const frame = lw.render(p.picture(picture), webOptions);
        assert.equal(difference(frame, expected), null);
        // Where the layer lies in the enlarged frame, as frame setup answered (a frame with nothing
        // to render is the layer's own area).
        const origin = setup.nothingToRender ? [0, 0] : [setup.originX, setup.originY];
        assert.deepEqual([frame.originX, frame.originY], origin);
      });
    }
  });
});

describe('turn gives the command\'s frames', () => {
  const frames = 5;
  // [name, from, to (a picture name, a colour, or null), options]
  const cases = [
    ['the README\'s turn over a colour', 'page', '#39424e', { downsample: 2 }],
    ['partial alpha onto a picture of another size, top left', 'alpha', 'pageFile', { corner: 'top-left', controls: { 'fold-radius': '30', 'back-page': 'none' } }],
    ['partial alpha onto transparency, bottom left, front only', 'alpha', null, { corner: 'bottom-left', controls: { render: 'front' } }],
    ['the page onto partial alpha, top right, wide pixels', 'page', 'alpha', { corner: 'top-right', pixelAspect: '4/3', controls: { 'light-direction': '30' } }],
  ];

  test('each frame of each turn', async (t) => {
    const dir = tempDir(t);
    const p = pictures(dir);
    for (const [name, from, to, options] of cases) {
      await t.test(name, () => {
        const pattern = path.join(dir, `${from}-####.png`);
        const args = ['turn', ...(from === 'page' ? ['page:'] : p.input(from))];
        let next = to;
        if (to === 'pageFile' || to === 'alpha') {
          args.push(p.file(to));
          next = p.picture(to);
        } else if (to !== null) {
          args.push(to);
        }
        args.push('-o', pattern, '--frames', `1-${frames}`, ...flagsOf(options.controls ?? {}));
        if (options.corner) args.push('--corner', options.corner);
        if (options.downsample !== undefined) args.push('--downsample', String(options.downsample));
        if (options.pixelAspect) args.push('--pixel-aspect', options.pixelAspect);
        const native = runNative(args);
        assert.equal(native.status, 0, native.stderr);

        for (let f = 1; f <= frames; ++f) {
          const expected = readPng(pattern.replace('####', String(f).padStart(4, '0')));
          const frame = lw.turn(p.picture(from), next, (f - 1) / (frames - 1), options);
          assert.equal(difference(frame, expected), null, `frame ${f}`);
        }
      });
    }
  });
});

describe('what the command refuses, the module refuses with its message', () => {
  // [controls or options, for turn]
  const cases = [
    [{ controls: { 'fold-radius': '2000' } }],
    [{ controls: { 'fold-radius': 'abc' } }],
    [{ controls: { 'fold-radius': '1e400' } }],
    [{ controls: { 'fold-radius': '0x10' } }],
    [{ controls: { 'fold-direction': 'inf' } }],
    [{ controls: { 'light-direction': '1e' } }],
    [{ controls: { 'fold-position': '10%,3' } }],
    [{ controls: { 'fold-position': '3' } }],
    [{ controls: { 'fold-position': '40000,3' } }],
    [{ controls: { controls: 'foo' } }],
    [{ controls: { render: 'sideways' } }],
    [{ controls: { 'paper-color': 'nope' } }],
    [{ controls: { 'paper-color': '256,0,0' } }],
    [{ controls: { 'back-opacity': '-1' } }],
    [{ controls: { 'fold-rad': '20' } }],
    [{ downsample: 0 }],
    [{ downsample: '65' }],
    [{ downsample: '2,x' }],
    [{ pixelAspect: '0/1' }],
    [{ under: 'nope' }],
    [{ controls: { 'fold-position': '1,2' } }, 'turn'],
    [{ controls: { controls: 'top-left' } }, 'turn'],
    [{ corner: 'classic-ui' }, 'turn'],
    [{ to: 'nope' }, 'turn'],
  ];

  const argsOf = (options, kind, dir) => {
    const args = kind === 'turn'
      ? ['turn', 'page:', ...(options.to ? [options.to] : []), '-o', path.join(dir, 't-####.png'), '--frames', '1-2']
      : ['render', '-o', path.join(dir, 'out.png')];
    args.push(...flagsOf(options.controls ?? {}));
    for (const [key, flag] of [['downsample', '--downsample'], ['pixelAspect', '--pixel-aspect'], ['under', '--under'], ['corner', '--corner']]) {
      if (options[key] !== undefined) args.push(`${flag}=${options[key]}`);
    }
    return args;
  };

  test('each refusal, and nothing left allocated', async (t) => {
    const dir = tempDir(t);
    // Whatever the module sets up once (its tables, the heap's first pages) is set up by now.
    lw.render(page, {});
    assert.throws(() => lw.render(page, { controls: { 'fold-radius': '0' } }));
    const heap = lw.heapInUse();
    for (const [options, kind = 'render'] of cases) {
      await t.test(`${kind} ${JSON.stringify(options)}`, () => {
        const native = nativeError(argsOf(options, kind, dir));
        assert.notEqual(native.status, 0);
        const call = kind === 'turn' ? () => lw.turn(page, options.to ?? null, 0.5, options) : () => lw.render(page, options);
        assert.throws(call, (e) => e instanceof Error && e.message === native.message);
        assert.equal(lw.heapInUse(), heap);
      });
    }
    // A frame that succeeds leaves nothing behind either.
    lw.turn(alpha, page, 0.3, { corner: 'top-left', controls: { 'back-page': page } });
    assert.equal(lw.heapInUse(), heap);
  });

  test('pictures of the wrong shape, and progress outside 0 to 1', () => {
    const heap = lw.heapInUse();
    const bad = [
      [{ data: new Uint8ClampedArray(15), width: 2, height: 2 }, /2x2 RGBA takes 16 bytes, not 15/],
      [{ data: new Uint8ClampedArray(0), width: 0, height: 0 }, /whole numbers of at least 1/],
      [{ data: new Uint8ClampedArray(8), width: 1.5, height: 2 }, /whole numbers of at least 1/],
      [{ data: [1, 2, 3, 4], width: 1, height: 1 }, /Uint8ClampedArray or Uint8Array/],
      ['#ffffff', /not a picture/],
    ];
    for (const [picture, message] of bad) {
      assert.throws(() => lw.render(picture, {}), message);
      assert.throws(() => lw.turn(page, picture === '#ffffff' ? 'no colour' : picture, 0.5), Error);
    }
    for (const progress of [-0.1, 1.5, NaN, '0.5']) assert.throws(() => lw.turn(page, null, progress), /progress/);
    assert.throws(() => lw.render(page, { controls: { 'fold-radius': page } }), /--fold-radius: takes a value/);
    assert.equal(lw.heapInUse(), heap);
  });
});

describe('arrays that never end are refused before the module walks them', () => {
  // `depth` arrays, one inside the other, around [x, y].
  const nest = (depth, x = '35%', y = '30%') => {
    let value = [x, y];
    for (let i = 1; i < depth; ++i) value = [value];
    return value;
  };
  const looped = () => {
    const a = ['35%'];
    a.push(a);
    return a;
  };
  const loopedFurtherIn = () => {
    const a = ['35%'];
    a.push([['30%', a]]);
    return a;
  };
  // A new array at every index, never the same one twice.
  const endless = () => new Proxy([], { get: (target, key) => (key === 'length' ? 1 : key === '0' ? endless() : target[key]) });
  // [name, value, error type]
  const shapes = [
    ['an array that holds itself', looped(), TypeError],
    ['a loop through nested arrays', loopedFurtherIn(), TypeError],
    ['100 000 arrays deep', nest(100000), RangeError],
    ['one array deeper than allowed', nest(9), RangeError],
    ['a new array at every index', endless(), RangeError],
  ];
  // [where the message says it is, the call]
  const places = [
    ["controls['fold-position']", (v) => lw.render(page, { controls: { 'fold-position': v } })],
    ["controls['back-page']", (v) => lw.render(page, { controls: { 'back-page': v } })],
    ['under', (v) => lw.render(page, { under: v })],
    ['downsample', (v) => lw.render(page, { downsample: v })],
    ['pixelAspect', (v) => lw.render(page, { pixelAspect: v })],
    ['to', (v) => lw.turn(page, v, 0.5)],
    ['corner', (v) => lw.turn(page, null, 0.5, { corner: v })],
    ["controls['light-direction']", (v) => lw.turn(page, null, 0.5, { controls: { 'light-direction': v } })],
  ];
  const message = { [TypeError.name]: 'an array that holds itself', [RangeError.name]: 'arrays nested more than 8 deep' };

  test('each refused with a plain error, a thousand times, and the module left as it was', () => {
    const expected = lw.render(page, { controls: { 'fold-position': '35%,30%' } });
    const heap = lw.heapInUse();
    for (let round = 0; round < 25; ++round) {
      for (const [shape, value, type] of shapes) {
        for (const [where, call] of places) {
          assert.throws(() => call(value), (e) => e.constructor === type && e.message === `${where}: ${message[type.name]}`,
            `${shape} as ${where}`);
        }
      }
    }
    assert.equal(lw.heapInUse(), heap);
    assert.equal(difference(lw.render(page, { controls: { 'fold-position': '35%,30%' } }), expected), null);
  });

  test('arrays that end are spelled as before', () => {
    const shared = ['40%'];
    const readOnce = ['35%', '30%'];
    let reads = 0;
    // Read a second time, the item would be the array itself.
    Object.defineProperty(readOnce, 1, { get: () => (++reads === 1 ? '30%' : readOnce) });
    // [name, value, the same value as text]
    const cases = [
      ['as deep as allowed', nest(8), '35%,30%'],
      ['one array in two places', [shared, shared], '40%,40%'],
      ['numbers nested', [[120], [[50]]], '120,50'],
      ['an item that would hold the array the second time it is read', readOnce, '35%,30%'],
    ];
    for (const [name, value, text] of cases) {
      const expected = lw.render(page, { controls: { 'fold-position': text } });
      assert.equal(difference(lw.render(page, { controls: { 'fold-position': value } }), expected), null, name);
    }
  });
});

test('the controls are the effect\'s own, with the command\'s spellings', () => {
  const controls = lw.controls();
  assert.deepEqual(controls.map((c) => c.flag), [
    'controls', 'fold-position', 'fold-direction', 'fold-radius', 'light-direction', 'render', 'back-page',
    'back-opacity', 'paper-color',
  ]);
  const byFlag = Object.fromEntries(controls.map((c) => [c.flag, c]));
  assert.deepEqual(byFlag['fold-radius'].valid, [4, 1000]);
  assert.deepEqual(byFlag['fold-radius'].slider, [4, 100]);
  assert.equal(byFlag['paper-color'].default, '#C4C4B4');
  assert.deepEqual(byFlag['fold-position'].default, { xPercent: 75, yPercent: 50 });
  const corners = byFlag.controls.choices;
  assert.equal(corners[byFlag.controls.default - 1].flag, 'bottom-right');
  assert.deepEqual(corners.filter((c) => c.separator).map((c) => c.value), [2]);
  // What `leafwright info --json` reads from the same declarations.
  const info = JSON.parse(runNative(['info', '--json']).stdout);
  assert.deepEqual(controls.map((c) => [c.index, c.id, c.name, c.default]),
    info.controls.map((c) => [c.index, c.id, c.name, c.default]));
  for (const c of info.controls.filter((x) => x.choices)) {
    assert.deepEqual(controls[c.index - 1].choices.map((x) => x.label), c.choices.map((x) => x.label));
  }
});

test('turnPoint is the fold point a turn keys: a render there is the turn\'s frame', () => {
  const under = '#39424e';
  for (const corner of ['top-left', 'top-right', 'bottom-left', 'bottom-right']) {
    for (const [progress, controls] of [[0.3, {}], [0.7, { 'fold-radius': 80 }]]) {
      const where = `${corner} at ${progress} ${JSON.stringify(controls)}`;
      const p = lw.turnPoint(alpha.width, alpha.height, progress, { corner, controls });
      const turned = lw.turn(alpha, under, progress, { corner, controls });
      const render = lw.render(alpha, { controls: { ...controls, controls: corner, 'fold-position': [p.x, p.y] }, under });
      // What the page has turned away from shows the ground, as the turn lays it.
      const ground = lw.turn(alpha, under, 1, { corner, controls });
      assert.equal(difference(layerArea(render, alpha.width, alpha.height, ground), turned), null, where);
    }
  }
  // Held at the ends, so that a pointer past them finds the nearest point.
  assert.deepEqual(lw.turnPoint(640, 480, -2), lw.turnPoint(640, 480, 0));
  assert.deepEqual(lw.turnPoint(640, 480, 3), lw.turnPoint(640, 480, 1));
  assert.throws(() => lw.turnPoint(640, 480, 0.5, { controls: { 'fold-position': '1,1' } }), /not expected: --fold-position/);
});

test('asked for the GPU where there is none (Node), the CPU draws the same frame and the console says why, once', (t) => {
  const warned = [];
  t.mock.method(console, 'warn', (text) => warned.push(text));
  const controls = { 'fold-position': '40%,45%' };
  for (const [name, draw] of [
    ['render', (gpu) => lw.render(alpha, { controls, gpu })],
    ['turn', (gpu) => lw.turn(alpha, '#204060', 0.4, { gpu })],
  ]) {
    const cpu = draw(undefined);
    const asked = draw(true);
    assert.equal(cpu.gpu, undefined, `${name}: a frame not asked of the GPU says nothing of it`);
    assert.equal(asked.gpu, false, name);
    assert.match(asked.gpuError, /no WebGL2 context/, name);
    assert.equal(difference(asked, cpu), null, name);
  }
  assert.deepEqual(warned, ['leafwright: drawing on the CPU, the GPU cannot: no WebGL2 context here']);
});
