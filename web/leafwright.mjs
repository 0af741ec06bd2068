// Leafwright in a browser or Node: the page-turn effect on the minimal host, compiled to
// WebAssembly, giving the bytes `leafwright render` and `leafwright turn` give.
//
//   import createLeafwright from './leafwright.mjs';
//   const lw = await createLeafwright();
//   const frame = lw.render(imageData, { controls: { 'fold-position': '35%,30%' }, downsample: 2 });
//
// Pictures are ImageData-like: { data: Uint8ClampedArray, width, height }, 8-bit RGBA, straight alpha.
import createLeafwrightCore from './leafwright-core.mjs';

const isNode = typeof process === 'object' && typeof process.versions?.node === 'string';

function answer(result) {
  if (result.error !== undefined) throw new Error(result.error);
  return result;
}

/// Loads the module. `moduleOptions` go to Emscripten's loader (e.g. `wasmBinary`).
export default async function createLeafwright(moduleOptions = {}) {
  const options = { ...moduleOptions };
  // Emscripten's web loader fetches its binary, which Node cannot do from a file: hand it over.
  if (isNode && !options.wasmBinary) {
    const { readFile } = await import('node:fs/promises');
    options.wasmBinary = await readFile(new URL('./leafwright-core.wasm', import.meta.url));
  }
  const core = await createLeafwrightCore(options);
  return Object.freeze({
    /// The frame of `leafwright render`: { data, width, height, originX, originY }, where output
    /// pixel (0, 0) is layer pixel (-originX, -originY). options: controls (the command's flags
    /// without dashes, e.g. 'fold-radius', with its spellings; 'back-page' also takes a picture),
    /// downsample, pixelAspect, under (a colour or a picture).
    render(image, options = {}) {
      return answer(core.render(image, options));
    },
    /// The layer-size frame of `leafwright turn` from `from` to `to` (a picture, a colour, or null
    /// for transparency) at `progress`, 0 to 1. options: controls, corner, downsample, pixelAspect.
    turn(from, to, progress, options = {}) {
      return answer(core.turn(from, to ?? null, progress, options));
    },
    /// The effect's controls as it declared them at parameter setup, with the command's spellings.
    controls() {
      return answer(core.controls()).controls;
    },
    /// The embedded printed page the command turns when it is given no picture (640 x 480).
    defaultPage(width = 640, height = 480) {
      return answer(core.defaultPage(width, height));
    },
    /// Bytes the module's heap holds in use; every call gives back what it took.
    heapInUse() {
      return core.heapInUse();
    },
  });
}
