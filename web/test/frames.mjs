// What the GPU tests measure in the page: the test page and the differences of two frames. The
// functions run in Chromium, so they use nothing but their arguments; framesInPage sets them as
// globalThis.lwFrames there (page.addInitScript).

// Gradients, fine noise with ink dots, a clear band and a soft alpha edge on the left tenth, as
// the native test's page.
export function testPage(width, height, seed) {
  const data = new Uint8ClampedArray(width * height * 4);
  const c = (v) => Math.floor(v * 255 + 0.5);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      let h = (Math.imul(x, 0x9e3779b1) ^ Math.imul(y, 0x85ebca77) ^ seed) >>> 0;
      h = (h ^ (h >>> 15)) >>> 0;
      h = Math.imul(h, 0x2c1b3c6d) >>> 0;
      h = (h ^ (h >>> 12)) >>> 0;
      const u = x / width;
      const v = y / height;
      const a = v > 0.8 && v < 0.85 ? 0 : u < 0.1 ? 0.25 + 7.5 * u : 1;
      const i = (y * width + x) * 4;
      data.set([(h >>> 8) % 7 === 0 ? 0 : c(u), c(v), h & 0xff, c(a)], i);
    }
  }
  return { width, height, data };
}

// The differences of two frames: every sample counts toward the signal-to-noise ratio (a clear
// pixel's colour, which shows nowhere, not at all); a pixel within a unit and a half of the fold
// line or the curl's outer edge counts as the silhouette's.
export function measure(cpu, gpu) {
  const m = { psnr: Infinity, mostOffOutside: 0, mostOffEdge: 0, edgePixels: 0, mostOffOnLayer: 0 };
  const f = gpu.fold;
  const near = 1.5 * Math.max(...f.unitsPerPixel);
  let squares = 0;
  for (let y = 0; y < gpu.height; ++y) {
    for (let x = 0; x < gpu.width; ++x) {
      const i = (y * gpu.width + x) * 4;
      const clear = cpu.data[i + 3] === 0 && gpu.data[i + 3] === 0;
      let most = 0;
      for (let k = clear ? 3 : 0; k < 4; ++k) {
        const d = Math.abs(cpu.data[i + k] - gpu.data[i + k]);
        squares += d * d;
        most = Math.max(most, d);
      }
      const lx = x - (gpu.originX ?? 0);
      const ly = y - (gpu.originY ?? 0);
      if (lx >= 0 && ly >= 0 && lx < gpu.layerWidth && ly < gpu.layerHeight) m.mostOffOnLayer = Math.max(m.mostOffOnLayer, most);
      const g = (lx * f.unitsPerPixel[0] - f.point[0]) * f.normal[0] + (ly * f.unitsPerPixel[1] - f.point[1]) * f.normal[1];
      if (f.turned && (Math.abs(g) < near || Math.abs(g + f.radius) < near)) {
        ++m.edgePixels;
        m.mostOffEdge = Math.max(m.mostOffEdge, most);
      } else {
        m.mostOffOutside = Math.max(m.mostOffOutside, most);
      }
    }
  }
  if (squares > 0) m.psnr = 10 * Math.log10((255 * 255 * cpu.data.length) / squares);
  return m;
}

export const framesInPage = `globalThis.lwFrames = { testPage: ${testPage}, measure: ${measure} };`;
