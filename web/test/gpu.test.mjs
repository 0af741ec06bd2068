// The module's frames on WebGL2 (Chromium's SwiftShader) held to its own CPU frames, on the scenes
// the native GPU test draws through llvmpipe: where nothing is turned, or everything has turned
// away, the layer's area is exact; between, single precision may move a value by a unit, so the
// frame's peak signal-to-noise ratio and the largest difference are bounded, the pixels on the
// curl's silhouette (the fold line and the curl's outer edge, where a pixel may fall either side)
// counted apart. Each scene's figures are printed.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { openBrowser } from './browser.mjs';
import { framesInPage } from './frames.mjs';

// As the native test holds them; measured here the same (the README's GPU section has the figures).
const kLeastPsnr = 75;
const kMostOffOutside = 1;
const kMostOffSilhouette = 2;

// corner: the corner a turn keys from progress, or 'free' for a fold given by position and direction.
// back: 'self', 'none' (the paper) or 'picture'. downsample: the pictures given at that many times
// the size, drawn at the size.
const kScenes = [
  { name: 'corner-start', width: 320, height: 240, corner: 'bottom-right', progress: 0 },
  { name: 'corner-end', width: 320, height: 240, corner: 'bottom-right', progress: 1 },
  { name: 'top-left-end', width: 320, height: 240, corner: 'top-left', progress: 1, radius: 4, back: 'none' },
  { name: 'bottom-right', width: 320, height: 240, corner: 'bottom-right', progress: 0.4 },
  { name: 'top-left-paper-r4', width: 320, height: 240, corner: 'top-left', progress: 0.3, radius: 4, light: 150, back: 'none', opacity: 100 },
  { name: 'top-right-picture-r300', width: 640, height: 360, corner: 'top-right', progress: 0.5, radius: 300, light: 45, back: 'picture', opacity: 100 },
  { name: 'bottom-left-back-only', width: 320, height: 240, corner: 'bottom-left', progress: 0.45, light: 120, render: 'back', back: 'none' },
  { name: 'free-front-only', width: 320, height: 240, corner: 'free', position: [190, 150], direction: -30, radius: 35, light: 60, render: 'front' },
  { name: 'free-picture-1080p', width: 1920, height: 1080, corner: 'free', position: [1100, 700], direction: 20, radius: 120, light: -150, back: 'picture' },
  { name: 'corner-1080p', width: 1920, height: 1080, corner: 'bottom-right', progress: 0.7 },
  { name: 'opacity-0', width: 320, height: 240, corner: 'bottom-right', progress: 0.5, opacity: 0 },
  { name: 'opacity-0-back-only', width: 320, height: 240, corner: 'top-right', progress: 0.5, render: 'back', opacity: 0 },
  { name: 'one-pixel', width: 1, height: 1, corner: 'bottom-right', progress: 0.5, radius: 4 },
  { name: 'odd-half', width: 33, height: 21, corner: 'top-left', progress: 0.5, radius: 8, light: 30, back: 'picture', downsample: 2 },
];

// Turns, as lw.turn gives them (the layer's area, over what the turn uncovers).
const kTurns = [
  { name: 'turn-start-next', width: 320, height: 240, corner: 'bottom-right', progress: 0, to: 'picture' },
  { name: 'turn-next', width: 320, height: 240, corner: 'top-left', progress: 0.35, to: 'picture', back: 'none' },
  { name: 'turn-colour', width: 320, height: 240, corner: 'bottom-left', progress: 0.6, to: '#3080C0', radius: 30 },
  { name: 'turn-clear', width: 320, height: 240, corner: 'top-right', progress: 0.5 },
  { name: 'turn-end-next', width: 320, height: 240, corner: 'bottom-right', progress: 1, to: 'picture' },
];

// In the page: each scene drawn by the module on the CPU and on the GPU, and measured. Returns each
// scene's figures, or its error.
async function drawScenes({ scenes, turns }) {
  const { default: createLeafwright } = await import('./leafwright.mjs');
  const lw = await createLeafwright();

  const { testPage, measure } = globalThis.lwFrames;

  const controlsOf = (s, back) => {
    const controls = {
      'fold-radius': s.radius ?? 50,
      'light-direction': s.light ?? -60,
      render: s.render ?? 'front-and-back',
      'back-opacity': s.opacity ?? 85,
      'paper-color': '#C4B496',
    };
    if (s.back === 'none') controls['back-page'] = 'none';
    if (s.back === 'picture') controls['back-page'] = back;
    return controls;
  };

  const results = [];
  const run = (s, draw) => {
    const scale = s.downsample ?? 1;
    const page = testPage(s.width * scale, s.height * scale, 1);
    const back = testPage(s.width * scale, s.height * scale, 2);
    try {
      const [cpu, gpu] = [false, true].map((onGpu) => draw(page, back, onGpu));
      if (gpu.gpu !== true) throw new Error(`the GPU did not draw it: ${gpu.gpuError}`);
      if (cpu.width !== gpu.width || cpu.height !== gpu.height || cpu.originX !== gpu.originX || cpu.originY !== gpu.originY) {
        throw new Error(`the GPU's frame is ${gpu.width}x${gpu.height} at ${gpu.originX},${gpu.originY}, ` +
          `the CPU's ${cpu.width}x${cpu.height} at ${cpu.originX},${cpu.originY}`);
      }
      results.push({ name: s.name, width: gpu.width, height: gpu.height, ...measure(cpu, { ...gpu, layerWidth: s.width, layerHeight: s.height }) });
    } catch (e) {
      results.push({ name: s.name, error: e.message });
    }
  };

  for (const s of scenes) {
    run(s, (page, back, gpu) => {
      const controls = controlsOf(s, back);
      if (s.corner === 'free') {
        Object.assign(controls, { controls: 'classic-ui', 'fold-position': s.position, 'fold-direction': s.direction });
      } else {
        const p = lw.turnPoint(page.width, page.height, s.progress, { corner: s.corner, controls: { 'fold-radius': controls['fold-radius'] } });
        Object.assign(controls, { controls: s.corner, 'fold-position': [p.x, p.y] });
      }
      return lw.render(page, { controls, downsample: s.downsample, gpu });
    });
  }
  for (const s of turns) {
    run(s, (page, back, gpu) => {
      const to = s.to === 'picture' ? testPage(s.width, s.height, 3) : s.to ?? null;
      return lw.turn(page, to, s.progress, { corner: s.corner, controls: controlsOf(s, back), gpu });
    });
  }
  return results;
}

let opened;

before(async () => {
  opened = await openBrowser({}, { webgl: true });
  await opened.page.addInitScript(framesInPage);
  await opened.page.goto(opened.url);
});

after(async () => {
  await opened?.close();
});

test('the GPU draws the scenes within a unit of the CPU, and exactly where nothing or everything is turned', async () => {
  const all = [...kScenes, ...kTurns];
  const results = await opened.page.evaluate(drawScenes, { scenes: kScenes, turns: kTurns });
  for (const [i, r] of results.entries()) {
    const s = all[i];
    assert.equal(r.name, s.name);
    assert.equal(r.error, undefined, `${s.name}: ${r.error}`);
    console.log(`[ figures ] ${s.name.padEnd(24)} ${`${r.width}x${r.height}`.padEnd(10)} PSNR ${Number.isFinite(r.psnr) ? `${r.psnr.toFixed(2)} dB` : 'exact'}` +
      `  most off outside ${r.mostOffOutside}  silhouette ${r.edgePixels} px, most off ${r.mostOffEdge}  on the layer ${r.mostOffOnLayer}`);
    if (s.progress === 0 || s.progress === 1) assert.equal(r.mostOffOnLayer, 0, `${s.name}: not exact on the layer at progress ${s.progress}`);
    assert.ok(r.psnr >= kLeastPsnr, `${s.name}: PSNR ${r.psnr} dB`);
    assert.ok(r.mostOffOutside <= kMostOffOutside, `${s.name}: ${r.mostOffOutside} off outside the silhouette`);
    assert.ok(r.mostOffEdge <= kMostOffSilhouette, `${s.name}: ${r.mostOffEdge} off on the silhouette`);
  }
  assert.deepEqual(opened.errors, []);
});

test('a picture larger than the context takes is drawn by the CPU, the same frame, and the reason given', async () => {
  const r = await opened.page.evaluate(async () => {
    const { default: createLeafwright } = await import('./leafwright.mjs');
    const lw = await createLeafwright();
    const side = document.createElement('canvas').getContext('webgl2').getParameter(WebGL2RenderingContext.MAX_TEXTURE_SIZE);
    const wide = { width: side + 1, height: 2, data: new Uint8ClampedArray((side + 1) * 2 * 4).fill(200) };
    const options = { controls: { 'fold-position': [side * 0.9, 1], 'fold-radius': 4 } };
    const cpu = lw.render(wide, options);
    const asked = lw.render(wide, { ...options, gpu: true });
    const same = cpu.data.length === asked.data.length && cpu.data.every((v, i) => v === asked.data[i]);
    // The GPU still draws what it can hold.
    const small = lw.render(lw.defaultPage(64, 48), { gpu: true });
    return { gpu: asked.gpu, reason: asked.gpuError, same, after: small.gpu };
  });
  assert.equal(r.gpu, false);
  assert.match(r.reason, /larger than the context's largest texture/);
  assert.ok(r.same, "not the CPU's frame");
  assert.equal(r.after, true);
});
