// The gl-transitions file drawn in Chromium on WebGL2 (SwiftShader) as that collection's runners
// draw a transition: a full-frame triangle whose uv runs from (0, 0) at the bottom left, from and
// to as textures (uploaded bottom row first) behind getFromColor and getToColor, progress and
// ratio, and every other uniform at the value its "// = " comment gives unless the scene sets it.
// Held to the module's lw.turn of the same two pictures at progress 0, 1/4, 1/2, 3/4 and 1, within
// the bounds the native test holds it to on llvmpipe: the pictures themselves at the ends; between,
// the frame's peak signal-to-noise ratio and the largest difference outside the curl's silhouette,
// the silhouette's own counted apart. Each frame's figures are printed.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, test } from 'node:test';

import { openBrowser } from './browser.mjs';
import { framesInPage } from './frames.mjs';
import { glTransition } from './support.mjs';

const kLeastPsnr = 75;
const kMostOffOutside = 1;
const kMostOffSilhouette = 2;

// The native test's corner turns. corner: 0 top left, 1 top right, 2 bottom left, 3 bottom right;
// renderMode: 0 front and back, 1 the back only, 2 the front only; backPage: 0 the outgoing
// picture, 1 the incoming one, 2 the paper.
const kScenes = [
  { name: 'bottom-right', corner: 3, radius: 0.08, lightDirection: 0, renderMode: 0, backOpacity: 0.85, backPage: 0 },
  { name: 'top-left-next', corner: 0, radius: 0.2, lightDirection: 120, renderMode: 0, backOpacity: 0.85, backPage: 1 },
  { name: 'bottom-left-paper', corner: 2, radius: 0.05, lightDirection: 250, renderMode: 0, backOpacity: 1, backPage: 2 },
  { name: 'top-right-back-only', corner: 1, radius: 0.15, lightDirection: 30, renderMode: 1, backOpacity: 0.85, backPage: 1 },
  { name: 'bottom-right-front-only', corner: 3, radius: 0.1, lightDirection: 0, renderMode: 2, backOpacity: 0.85, backPage: 0 },
];
const kProgress = [0, 0.25, 0.5, 0.75, 1];
const kWidth = 320;
const kHeight = 180;
const kPaper = [1, 0.5, 0.25];

// Each "uniform T name; // = value" line of the file: { type, name, value }, the value's numbers.
function defaultsOf(source) {
  const found = [];
  for (const line of source.split('\n')) {
    const m = /^uniform\s+(\w+)\s+(\w+)\s*;\s*\/\/\s*=\s*(.*)$/.exec(line);
    if (!m) continue;
    const value = m[3].replace(/^\w+\(|\)\s*$/g, '').split(',').map((w) => {
      const t = w.trim();
      return t === 'true' ? 1 : t === 'false' ? 0 : Number(t);
    });
    found.push({ type: m[1], name: m[2], value });
  }
  return found;
}

// In the page: the transition compiled into a runner's shader, each scene drawn at each progress
// and measured against lw.turn's CPU frame (lw.turn on the GPU gives the fold it drew, which says
// where the silhouette is). Returns the figures of each frame, or the error of a scene.
async function drawTransitions({ source, uniforms, scenes, progresses, width, height, paper }) {
  const { default: createLeafwright } = await import('./leafwright.mjs');
  const lw = await createLeafwright();
  const { testPage, measure } = globalThis.lwFrames;

  const gl = document.createElement('canvas').getContext('webgl2');
  if (!gl) return [{ error: 'no WebGL2 context' }];
  const fragment = `#version 300 es
precision highp float;
precision highp int;
uniform sampler2D from, to;
uniform float progress, ratio;
in vec2 uv;
out vec4 fragColor;
vec4 getFromColor(vec2 p) { return texture(from, p); }
vec4 getToColor(vec2 p) { return texture(to, p); }
${source}
void main() { fragColor = transition(uv); }
`;
  const vertex = `#version 300 es
out vec2 uv;
void main() {
  vec2 p = vec2(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1));
  uv = p * 0.5 + 0.5;
  gl_Position = vec4(p, 0.0, 1.0);
}
`;
  const program = gl.createProgram();
  for (const [stage, text] of [[gl.VERTEX_SHADER, vertex], [gl.FRAGMENT_SHADER, fragment]]) {
    const s = gl.createShader(stage);
    gl.shaderSource(s, text);
    gl.compileShader(s);
    if (!gl.getShaderParameter(s, gl.COMPILE_STATUS)) return [{ error: `does not compile: ${gl.getShaderInfoLog(s)}` }];
    gl.attachShader(program, s);
  }
  gl.linkProgram(program);
  if (!gl.getProgramParameter(program, gl.LINK_STATUS)) return [{ error: `does not link: ${gl.getProgramInfoLog(program)}` }];
  gl.useProgram(program);

  const texture = (unit, picture) => {
    const t = gl.createTexture();
    gl.activeTexture(gl.TEXTURE0 + unit);
    gl.bindTexture(gl.TEXTURE_2D, t);
    for (const [name, value] of [['MIN_FILTER', 'NEAREST'], ['MAG_FILTER', 'NEAREST'], ['WRAP_S', 'CLAMP_TO_EDGE'], ['WRAP_T', 'CLAMP_TO_EDGE']]) {
      gl.texParameteri(gl.TEXTURE_2D, gl[`TEXTURE_${name}`], gl[value]);
    }
    gl.pixelStorei(gl.UNPACK_FLIP_Y_WEBGL, picture !== null);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, width, height, 0, gl.RGBA, gl.UNSIGNED_BYTE, picture?.data ?? null);
    return t;
  };
  // The collection's pictures are opaque.
  const opaque = (p) => {
    for (let i = 3; i < p.data.length; i += 4) p.data[i] = 255;
    return p;
  };
  const from = opaque(testPage(width, height, 1));
  const to = opaque(testPage(width, height, 3));
  texture(0, from);
  texture(1, to);
  const frame = texture(2, null);
  const framebuffer = gl.createFramebuffer();
  gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
  gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, frame, 0);
  gl.viewport(0, 0, width, height);
  gl.bindVertexArray(gl.createVertexArray());

  const set = (name, type, value) => {
    const at = gl.getUniformLocation(program, name);
    if (at === null) throw new Error(`the shader has no uniform ${name}`);
    if (type === 'float') gl.uniform1f(at, value[0]);
    else if (type === 'int' || type === 'bool') gl.uniform1i(at, value[0]);
    else if (type === 'vec3') gl.uniform3f(at, ...value);
    else throw new Error(`a uniform of type ${type}: ${name}`);
  };
  // The frame read back, rows top first as the module gives them.
  const draw = (values, progress) => {
    for (const u of uniforms) set(u.name, u.type, values[u.name] ?? u.value);
    gl.uniform1i(gl.getUniformLocation(program, 'from'), 0);
    gl.uniform1i(gl.getUniformLocation(program, 'to'), 1);
    gl.uniform1f(gl.getUniformLocation(program, 'progress'), progress);
    gl.uniform1f(gl.getUniformLocation(program, 'ratio'), width / height);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    const bottomUp = new Uint8ClampedArray(width * height * 4);
    gl.readPixels(0, 0, width, height, gl.RGBA, gl.UNSIGNED_BYTE, bottomUp);
    const error = gl.getError();
    if (error !== gl.NO_ERROR) throw new Error(`WebGL error ${error}`);
    const data = new Uint8ClampedArray(bottomUp.length);
    const row = width * 4;
    for (let y = 0; y < height; ++y) data.set(bottomUp.subarray((height - 1 - y) * row, (height - y) * row), y * row);
    return { width, height, data };
  };
  const same = (a, b) => a.data.length === b.data.length && a.data.every((v, i) => v === b.data[i]);
  const hex = (c) => Math.round(c * 255).toString(16).padStart(2, '0');

  const results = [];
  for (const s of scenes) {
    const values = { ...s, paperColor: paper, lines: [height] };
    for (const k of Object.keys(values)) if (typeof values[k] === 'number') values[k] = [values[k]];
    const controls = {
      'fold-radius': s.radius * height,
      'light-direction': s.lightDirection,
      render: ['front-and-back', 'back', 'front'][s.renderMode],
      'back-opacity': s.backOpacity * 100,
      'paper-color': `#${paper.map(hex).join('')}`,
    };
    if (s.backPage === 1) controls['back-page'] = to;
    if (s.backPage === 2) controls['back-page'] = 'none';
    const corner = ['top-left', 'top-right', 'bottom-left', 'bottom-right'][s.corner];
    for (const progress of progresses) {
      try {
        const shader = draw(values, progress);
        const cpu = lw.turn(from, to, progress, { corner, controls });
        const onGpu = lw.turn(from, to, progress, { corner, controls, gpu: true });
        if (onGpu.gpu !== true) throw new Error(`the module's GPU did not draw it: ${onGpu.gpuError}`);
        const m = measure(cpu, { ...shader, fold: onGpu.fold, layerWidth: width, layerHeight: height });
        results.push({ name: s.name, progress, ...m, isFrom: same(shader, from), isTo: same(shader, to), isCpu: same(shader, cpu) });
      } catch (e) {
        results.push({ name: s.name, progress, error: e.message });
      }
    }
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

test('the gl-transitions file, run as the collection runs it, draws the turns lw.turn draws', async () => {
  const source = fs.readFileSync(glTransition, 'utf8');
  const uniforms = defaultsOf(source);
  // What a runner must set for it to draw at all: every uniform of the file has its default.
  assert.deepEqual(uniforms.map((u) => u.name).sort(),
    [...(source.match(/^uniform\s+\w+\s+\w+\s*;/gm) ?? [])].map((l) => l.split(/\s+/)[2].replace(';', '')).sort());
  for (const u of uniforms) assert.ok(u.value.every(Number.isFinite), `${u.name}'s default is no number`);

  const results = await opened.page.evaluate(drawTransitions, {
    source, uniforms, scenes: kScenes, progresses: kProgress, width: kWidth, height: kHeight, paper: kPaper,
  });
  assert.equal(results.length, kScenes.length * kProgress.length, JSON.stringify(results[0]));
  for (const r of results) {
    const s = kScenes.find((k) => k.name === r.name);
    const what = `${r.name} at progress ${r.progress}`;
    assert.equal(r.error, undefined, `${what}: ${r.error}`);
    console.log(`[ figures ] ${r.name.padEnd(24)} progress ${r.progress.toFixed(2)}  PSNR ${Number.isFinite(r.psnr) ? `${r.psnr.toFixed(2)} dB` : 'exact'}` +
      `  most off outside ${r.mostOffOutside}  silhouette ${r.edgePixels} px, most off ${r.mostOffEdge}`);
    // The back alone shows nothing of the outgoing picture until it turns: the incoming one from
    // the start, as the effect draws it.
    if (r.progress === 0) assert.ok(s.renderMode === 1 ? r.isTo : r.isFrom, `${what}: not the picture itself`);
    if (r.progress === 1) assert.ok(r.isTo, `${what}: not the incoming picture`);
    if (r.progress === 0 || r.progress === 1) assert.ok(r.isCpu, `${what}: not lw.turn's frame`);
    assert.ok(r.psnr >= kLeastPsnr, `${what}: PSNR ${r.psnr} dB`);
    assert.ok(r.mostOffOutside <= kMostOffOutside, `${what}: ${r.mostOffOutside} off outside the silhouette`);
    assert.ok(r.mostOffEdge <= kMostOffSilhouette, `${what}: ${r.mostOffEdge} off on the silhouette`);
  }
  assert.deepEqual(opened.errors, []);
});
