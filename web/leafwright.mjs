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

// How deep arrays may nest in a value the module spells as text ([35, 30] or ['35%', '30%'] for a
// point); the module walks arrays by recursion, and a stack overflow in there would leave the call's
// memory taken and the module's stack broken.
const kMaxNesting = 8;

// An array as plain arrays of its own, read once: refused if it holds itself or nests deeper than
// kMaxNesting, so that what the module walks is known to end. `path` holds the arrays it is inside.
function arrayCopy(array, where, path) {
  if (path.has(array)) throw new TypeError(`${where}: an array that holds itself`);
  if (path.size === kMaxNesting) throw new RangeError(`${where}: arrays nested more than ${kMaxNesting} deep`);
  path.add(array);
  const copy = [];
  const length = array.length;
  for (let i = 0; i < length; ++i) {
    const item = array[i];
    const nested = Array.isArray(item);
    copy.push(nested ? arrayCopy(item, where, path) : item);
    // The module refuses anything but a string or a number here and reads no further.
    if (!nested && typeof item !== 'string' && typeof item !== 'number') break;
  }
  path.delete(array);
  return copy;
}

// A value the module takes as a picture or spells as text, with its arrays copied. A picture is read
// once into an object of its own too, so that the module sees the picture this checked.
function plainValue(value, where) {
  if (value === null || typeof value !== 'object') return value;
  const { data, width, height } = value;
  if (data !== undefined && width !== undefined && height !== undefined) return { data, width, height };
  return Array.isArray(value) ? arrayCopy(value, where, new Set()) : value;
}

// The options as the module reads them, each value made plain; `under` only where the call takes it.
function plainOptions(options, takesUnder) {
  if (options === null || (typeof options !== 'object' && typeof options !== 'function')) return options;
  const plain = Object.create(null);
  let { controls } = options;
  if (controls !== undefined && controls !== null) {
    const values = Object.create(null);
    for (const key of Object.keys(controls)) values[key] = plainValue(controls[key], `controls['${key}']`);
    controls = values;
  }
  plain.controls = controls;
  for (const name of ['downsample', 'pixelAspect', 'corner']) plain[name] = plainValue(options[name], name);
  // Only true asks for the GPU.
  if (options.gpu === true) plain.gpu = true;
  // The module reads `under` only from an object.
  if (takesUnder && typeof options === 'object') plain.under = plainValue(options.under, 'under');
  return plain;
}

function answer(result) {
  if (result.error !== undefined) throw new Error(result.error);
  return result;
}

// A frame asked of the GPU that the CPU drew instead: said once, on the console.
let toldOfCpu = false;
function drawn(result) {
  answer(result);
  if (result.gpu === false && !toldOfCpu) {
    toldOfCpu = true;
    console.warn(`leafwright: drawing on the CPU, the GPU cannot: ${result.gpuError}`);
  }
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
    /// downsample, pixelAspect, under (a colour or a picture), gpu (true: drawn on WebGL2 where it
    /// can, within a unit or two of the CPU's frame; the frame then says `gpu: true`, or `gpu: false`
    /// with the reason in `gpuError` where the CPU drew it).
    render(image, options = {}) {
      return drawn(core.render(image, plainOptions(options, true)));
    },
    /// The layer-size frame of `leafwright turn` from `from` to `to` (a picture, a colour, or null
    /// for transparency) at `progress`, 0 to 1. options: controls, corner, downsample, pixelAspect,
    /// gpu (as render takes it).
    turn(from, to, progress, options = {}) {
      return drawn(core.turn(from, plainValue(to ?? null, 'to'), progress, plainOptions(options, false)));
    },
    /// The fold position { x, y } (full-resolution layer pixels) that `turn` keys at `progress` for a
    /// layer of width x height: the path the corner follows. options: controls (the radius), corner,
    /// pixelAspect. Progress outside 0 to 1 is held at the ends.
    turnPoint(width, height, progress, options = {}) {
      return answer(core.turnPoint(width, height, progress, plainOptions(options, false)));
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
