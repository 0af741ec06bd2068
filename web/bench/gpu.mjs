// The module's frame on WebGL2 (SwiftShader, Chromium's GPU in software) against the same frame on
// the CPU, in headless Chromium, at 640 x 360, 1280 x 720 and 1920 x 1080: frames a second over
// ROUNDS rounds of a turn's frames (a corner fold at progress 0.1 to 0.9), with the machine's load.
// Each frame is the whole call: the pictures into the module, the frame drawn, read back and out.
//   node web/bench/gpu.mjs [ROUNDS]
import os from 'node:os';

import { openBrowser } from '../test/browser.mjs';

const rounds = Number(process.argv[2] ?? 3);
const kSizes = [[640, 360], [1280, 720], [1920, 1080]];
const kFrames = 9;

const opened = await openBrowser({}, { webgl: true });
try {
  await opened.page.goto(opened.url);
  console.log(`module frame in Chromium, ${rounds} rounds of ${kFrames} frames, ${os.cpus().length} CPUs`);
  for (const [width, height] of kSizes) {
    const row = {};
    for (const gpu of [false, true]) {
      const load = os.loadavg()[0];
      const fps = await opened.page.evaluate(async ({ width, height, gpu, rounds, frames }) => {
        const { default: createLeafwright } = await import('./leafwright.mjs');
        const lw = (window.lw ??= await createLeafwright());
        const page = lw.defaultPage(width, height);
        const draw = (p) => {
          const point = lw.turnPoint(width, height, p);
          const frame = lw.render(page, { controls: { controls: 'bottom-right', 'fold-position': [point.x, point.y] }, gpu });
          if (gpu && !frame.gpu) throw new Error(frame.gpuError);
        };
        draw(0.5); // the context and the kernel made before the clock starts
        const each = [];
        for (let r = 0; r < rounds; ++r) {
          const start = performance.now();
          for (let i = 1; i <= frames; ++i) draw(i / (frames + 1));
          each.push((frames * 1000) / (performance.now() - start));
        }
        return each.sort((a, b) => a - b)[Math.floor(each.length / 2)];
      }, { width, height, gpu, rounds, frames: kFrames });
      row[gpu ? 'gpu' : 'cpu'] = { fps, load };
    }
    console.log(`${width} x ${height}: WebGL2 ${row.gpu.fps.toFixed(1)} frames/s, CPU ${row.cpu.fps.toFixed(1)} frames/s` +
      ` (one thread); load average ${row.cpu.load.toFixed(1)}, ${row.gpu.load.toFixed(1)}`);
  }
} finally {
  await opened.close();
}
