// The flipbook: a book of pages (a PDF through pdfjs-dist, or pictures) turned with the effect's own
// curl from the WebAssembly module, by hand, by click, by key. Framework-free:
//
//   <script type="module" src="flipbook.mjs"></script>
//   <leafwright-book src="catalogue.pdf" style="width: 1200px; height: 800px"></leafwright-book>
//
//   import { createFlipbook } from './flipbook.mjs';
//   const book = await createFlipbook(element, { pages: ['a.jpg', 'b.jpg', canvas], rtl: true });
//   book.next(); book.previous(); book.goTo(5);
//   element.addEventListener('turned', (e) => console.log(e.detail.page));
//
// Events on the element: `turning` { from, to }, `turned` { page, pages }, `zoom` { zoom }, `error` { message }.
import { draftJob, draftPictures, jobOptions } from './foldjob.mjs';
import createLeafwright from './leafwright.mjs';

const kDefaults = {
  spreads: 'auto', // true: two-page spreads; false: one page; 'auto': by the element's shape
  rtl: false, // right-to-left: the book opens to the left and its pages turn from the left
  corner: 'bottom', // the corner a click or a key turns from: 'bottom' or 'top'
  paperColor: undefined, // the turning page's paper colour (the effect's default when unset)
  backOpacity: undefined, // 0 to 100: how much of the page shows through its back
  back: 'self', // one page at a time, the turning page's back: 'self' (the page seen through) or 'none' (paper)
  frames: 24, // the turn's length in frames (the command's --duration)
  duration: 700, // and in milliseconds on screen
  file: undefined, // the name the exported command line gives the book
  pdfjs: new URL('./pdfjs/pdf.min.mjs', import.meta.url).href,
  module: undefined, // a module from createLeafwright(), shared between books
  // Workers that render a drag's frames, each with a module of its own, so that the next frame is
  // under way while one is drawn; 0 renders them on the page's thread.
  workers: Math.max(0, Math.min(3, (globalThis.navigator?.hardwareConcurrency ?? 2) - 1)),
  // A dragged page's frames drawn on WebGL2 (within a unit of the exact frame), on the page's
  // thread: 'auto' where the browser has WebGL2 on a GPU (not a software one), or true or false.
  // At rest and in a turn's animation the frames are the CPU's, exact.
  gpu: 'auto',
};

// A spread is taken as single pages when the element is not this much wider than one page.
const kSpreadRatio = 1.3;
// A click is a press that moves less than this (CSS pixels); the outer part of a page is this fraction of it.
const kClickSlop = 6;
const kOuterPart = 0.3;
// While a finger or mouse moves, at a device pixel ratio above this the frame is drawn at half
// resolution, and sharp once the pointer rests.
const kDraftRatio = 1.5;
const kRestMs = 150;
const kZoomMost = 4;

let sharedModule = null;
const moduleOf = (options) => options.module ?? (sharedModule ??= createLeafwright());

// Whether the browser gives WebGL2 contexts on a GPU, asked once. A software one (SwiftShader,
// llvmpipe) draws a drag's frame slower than the CPU path does (docs/gpu.md has the figures), so 'auto'
// leaves it be.
let gpuWebGl2 = null;
function hasGpuWebGl2() {
  if (gpuWebGl2 === null) {
    try {
      const canvas = typeof OffscreenCanvas === 'undefined' ? document.createElement('canvas') : new OffscreenCanvas(1, 1);
      const gl = canvas.getContext('webgl2');
      const info = gl?.getExtension('WEBGL_debug_renderer_info');
      const renderer = info ? String(gl.getParameter(info.UNMASKED_RENDERER_WEBGL)) : '';
      gpuWebGl2 = !!gl && !/swiftshader|llvmpipe|softpipe|software/i.test(renderer);
      gl?.getExtension('WEBGL_lose_context')?.loseContext();
    } catch {
      gpuWebGl2 = false;
    }
  }
  return gpuWebGl2;
}

const reducedMotion = () => globalThis.matchMedia?.('(prefers-reduced-motion: reduce)').matches ?? false;

// A failure as a person reads it.
function plainMessage(e) {
  const name = e?.name ?? '';
  if (name === 'PasswordException') return 'the PDF is encrypted (protected by a password)';
  if (name === 'InvalidPDFException') return `not a PDF, or a damaged one: ${e.message}`;
  return e?.message ?? String(e);
}

function canvasOf(width, height) {
  const c = document.createElement('canvas');
  c.width = width;
  c.height = height;
  return c;
}

function pixelsOf(canvas) {
  const { data, width, height } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
  return { data, width, height };
}

// Where a page of w x h lies fitted into W x H and centred, in whole pixels.
function fitted(w, h, W, H) {
  const scale = Math.min(W / w, H / h);
  const fw = Math.max(1, Math.round(w * scale));
  const fh = Math.max(1, Math.round(h * scale));
  return { x: Math.floor((W - fw) / 2), y: Math.floor((H - fh) / 2), w: fw, h: fh, scale };
}

// The pages of a PDF through pdfjs-dist: sizes read first, each page rendered when it is needed.
async function pdfPages(src, options) {
  const pdfjs = await import(options.pdfjs);
  const base = new URL('.', options.pdfjs).href;
  pdfjs.GlobalWorkerOptions.workerSrc ||= new URL('pdf.worker.min.mjs', base).href;
  const source = typeof src === 'string' || src instanceof URL ? { url: String(src) } : { data: src };
  const doc = await pdfjs.getDocument({
    ...source,
    standardFontDataUrl: new URL('standard_fonts/', base).href,
    wasmUrl: new URL('wasm/', base).href,
    iccUrl: new URL('iccs/', base).href,
    isEvalSupported: false,
    verbosity: 0,
  }).promise;
  const pages = [];
  for (let i = 1; i <= doc.numPages; ++i) {
    const page = await doc.getPage(i);
    const { width, height } = page.getViewport({ scale: 1 });
    pages.push({
      width,
      height,
      name: `page ${i}`,
      async paint(W, H) {
        const f = fitted(width, height, W, H);
        const canvas = canvasOf(W, H);
        const ctx = canvas.getContext('2d');
        // Opaque on white where the page lies, as the command renders a PDF's pages.
        ctx.fillStyle = '#ffffff';
        ctx.fillRect(f.x, f.y, f.w, f.h);
        const viewport = page.getViewport({ scale: f.scale, offsetX: f.x, offsetY: f.y });
        await page.render({ canvas, canvasContext: ctx, viewport, background: 'rgba(0,0,0,0)' }).promise;
        return pixelsOf(canvas);
      },
    });
  }
  return { pages, close: () => doc.destroy() };
}

// A picture: a URL, an ImageBitmap, a canvas, an <img> or ImageData.
async function picturePage(source, n) {
  let drawable = source;
  const name = typeof source === 'string' || source instanceof URL ? String(source) : `picture ${n}`;
  if (typeof source === 'string' || source instanceof URL) {
    const response = await fetch(source);
    if (!response.ok) throw new Error(`'${name}': ${response.status} ${response.statusText}`.trim());
    try {
      drawable = await createImageBitmap(await response.blob(), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
    } catch {
      throw new Error(`'${name}' is not a picture this browser reads`);
    }
  } else if (source instanceof ImageData || (source?.data && source.width && source.height)) {
    const c = canvasOf(source.width, source.height);
    c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(source.data), source.width, source.height), 0, 0);
    drawable = c;
  } else if (typeof HTMLImageElement !== 'undefined' && source instanceof HTMLImageElement) {
    await source.decode();
  }
  const width = drawable.naturalWidth ?? drawable.width;
  const height = drawable.naturalHeight ?? drawable.height;
  if (!(width > 0 && height > 0)) throw new Error(`${name}: a picture of no size`);
  return {
    width,
    height,
    name,
    async paint(W, H) {
      const canvas = canvasOf(W, H);
      const ctx = canvas.getContext('2d');
      const f = fitted(width, height, W, H);
      // At its own size a picture's pixels go over as they are.
      ctx.imageSmoothingEnabled = f.w !== width || f.h !== height;
      ctx.imageSmoothingQuality = 'high';
      ctx.drawImage(drawable, f.x, f.y, f.w, f.h);
      return pixelsOf(canvas);
    },
  };
}

const mirrors = new WeakMap();
// A picture mirrored left to right (kept while the picture is).
function mirrored(picture) {
  let m = mirrors.get(picture);
  if (!m) {
    const { width, height } = picture;
    const from = new Uint32Array(picture.data.buffer, picture.data.byteOffset, width * height);
    const data = new Uint8ClampedArray(width * height * 4);
    const to = new Uint32Array(data.buffer);
    for (let y = 0; y < height; ++y) {
      const row = y * width;
      for (let x = 0; x < width; ++x) to[row + x] = from[row + width - 1 - x];
    }
    m = { data, width, height };
    mirrors.set(picture, m);
  }
  return m;
}

// A page that could not be had: plain paper, so the book keeps its numbering and stays usable.
function blankPage(width, height, name) {
  return {
    width,
    height,
    name,
    blank: true,
    async paint(W, H) {
      const data = new Uint8ClampedArray(W * H * 4).fill(255);
      return { data, width: W, height: H };
    },
  };
}

// Workers with a module each, given a drag's pictures once and then its fold points: the newest
// point waits for the first worker free, and a frame older than one drawn is dropped.
class FramePool {
  static open(count) {
    if (!(count > 0) || typeof Worker === 'undefined') return null;
    try {
      return new FramePool(count);
    } catch {
      return null;
    }
  }

  constructor(count) {
    const url = new URL('./flipbook-worker.mjs', import.meta.url);
    this.workers = Array.from({ length: count }, () => new Worker(url, { type: 'module' }));
    this.idle = [...this.workers];
    this.waiting = null;
    this.asked = 0;
    this.drawn = 0;
    this.sets = 0;
    for (const w of this.workers) w.onmessage = (e) => this.answered(w, e.data);
  }

  // The pictures a drag's frames are made from, copied to every worker; resolves when all hold them.
  pictures(pictures, drafts) {
    const set = ++this.sets;
    this.settled = new Promise((resolve) => {
      let left = this.workers.length;
      this.picturesHeld = () => --left === 0 && resolve();
    });
    const plain = Object.fromEntries(Object.entries(pictures).filter(([, p]) => p)
      .map(([k, p]) => [k, { data: p.data, width: p.width, height: p.height }]));
    for (const w of this.workers) w.postMessage({ type: 'pictures', set, pictures: plain, drafts });
    return this.settled;
  }

  render(job, done) {
    this.waiting = { job, done, seq: ++this.asked };
    this.pump();
  }

  pump() {
    while (this.waiting && this.idle.length) {
      const w = this.idle.pop();
      w.task = this.waiting;
      this.waiting = null;
      w.postMessage({ type: 'render', seq: w.task.seq, job: w.task.job });
    }
  }

  answered(w, message) {
    if (message.type === 'pictures') return this.picturesHeld?.();
    const task = w.task;
    w.task = null;
    this.idle.push(w);
    if (task && message.seq > this.drawn) {
      this.drawn = message.seq;
      task.done(message);
    }
    this.pump();
  }

  close() {
    for (const w of this.workers) w.terminate();
    this.workers = [];
    this.idle = [];
  }
}

/// A book viewer on `element`. `createFlipbook` makes one and waits for its first pages.
export class Flipbook {
  constructor(element, options = {}) {
    this.element = element;
    // An option left undefined keeps its default.
    const given = Object.fromEntries(Object.entries(options).filter(([, v]) => v !== undefined));
    this.options = { ...kDefaults, ...given };
    this.gpuDrag = this.options.gpu === 'auto' ? hasGpuWebGl2() : this.options.gpu === true;
    this.pages = [];
    this.at = 0; // the view shown: a page, or a spread
    this.zoom = 1;
    this.pan = { x: 0, y: 0 };
    this.cache = new Map();
    this.busy = null; // the turn under way
    this.listeners = new AbortController();
    this.drawn = 0;
    this.build();
    this.ready = this.open();
  }

  // ---- the element -------------------------------------------------------------------------

  build() {
    const root = this.options.root ?? this.element;
    const e = this.element;
    if (!e.hasAttribute('tabindex')) e.tabIndex = 0;
    e.setAttribute('role', 'region');
    e.setAttribute('aria-roledescription', 'book');
    if (!e.hasAttribute('aria-label')) e.setAttribute('aria-label', this.options.label ?? 'Book');
    this.stage = document.createElement('div');
    Object.assign(this.stage.style, { position: 'relative', width: '100%', height: '100%', overflow: 'hidden', touchAction: 'none' });
    this.canvas = document.createElement('canvas');
    this.canvas.setAttribute('aria-hidden', 'true');
    Object.assign(this.canvas.style, { position: 'absolute', left: '0', top: '0' });
    this.live = document.createElement('div');
    this.live.setAttribute('role', 'status');
    this.live.setAttribute('aria-live', 'polite');
    this.live.className = 'lw-live';
    // Heard, not seen.
    Object.assign(this.live.style, { position: 'absolute', width: '1px', height: '1px', overflow: 'hidden', clipPath: 'inset(50%)', whiteSpace: 'nowrap' });
    this.stage.append(this.canvas);
    root.append(this.stage, this.live);
    if (getComputedStyle(e).display === 'inline') e.style.display = 'block';

    const on = (target, type, f, opts = {}) => target.addEventListener(type, f, { signal: this.listeners.signal, ...opts });
    on(e, 'keydown', (ev) => this.key(ev));
    on(this.stage, 'pointerdown', (ev) => this.press(ev));
    // Where the browser has it, a pointer's moves as they come rather than at the next frame's
    // start (Chromium holds pointermove back to align it with frames): a frame sooner.
    on(this.stage, 'pointerrawupdate', (ev) => {
      if (this.dragState) this.dragState.raw = true;
      this.move(ev);
    });
    on(this.stage, 'pointermove', (ev) => this.dragState?.raw || this.move(ev));
    on(this.stage, 'pointerup', (ev) => this.release(ev));
    on(this.stage, 'pointercancel', (ev) => this.release(ev, true));
    on(this.stage, 'wheel', (ev) => this.wheel(ev), { passive: false });
    if (typeof ResizeObserver !== 'undefined') {
      this.resizing = new ResizeObserver(() => this.relayout());
      this.resizing.observe(e);
    }
  }

  emit(type, detail) {
    // A book taken down tells nothing more (its renders under way end cancelled).
    if (this.destroyed) return;
    this.element.dispatchEvent(new CustomEvent(type, { detail }));
  }

  fail(e, what) {
    const message = what ? `${what}: ${plainMessage(e)}` : plainMessage(e);
    this.lastError = message;
    this.emit('error', { message });
  }

  // ---- pages ---------------------------------------------------------------------------------

  async open() {
    this.lw = await moduleOf(this.options);
    const { src, pages } = this.options;
    let list = [];
    try {
      if (src !== undefined && src !== null) {
        const pdf = await pdfPages(src, this.options);
        this.closePdf = pdf.close;
        list = pdf.pages;
      } else {
        const sources = [...(pages ?? [])];
        const settled = await Promise.allSettled(sources.map((s, i) => picturePage(s, i + 1)));
        const size = settled.find((r) => r.status === 'fulfilled')?.value;
        settled.forEach((r, i) => {
          if (r.status === 'fulfilled') list.push(r.value);
          else {
            this.fail(r.reason, `page ${i + 1}`);
            list.push(blankPage(size?.width ?? 3, size?.height ?? 4, `page ${i + 1}`));
          }
        });
      }
      if (list.length === 0) throw new Error('the book has no pages');
    } catch (e) {
      this.fail(e);
    }
    this.pages = list;
    this.layout();
    await this.show();
  }

  /// Opens other pages: { src } for a PDF or { pages } for pictures; the book starts again at its first page.
  async load(source) {
    this.cancelTurn();
    this.closePdf?.();
    this.closePdf = null;
    Object.assign(this.options, { src: undefined, pages: undefined }, source);
    this.cache.clear();
    this.at = 0;
    this.ready = this.open();
    return this.ready;
  }

  // The pages a view shows, as [the side a page turns back to, the side it turns from]: indices
  // into this.pages, or -1 for paper (the blank leaf a book of an odd count gets before its back cover).
  get views() {
    const n = this.pages.length;
    if (!this.spread) return Array.from({ length: n }, (_, i) => [i]);
    const leaves = [...Array(n).keys()];
    if (n > 2 && n % 2 === 1) leaves.splice(n - 1, 0, -1);
    // The covers stand alone, as a printed book's do.
    const views = [[null, leaves[0]]];
    for (let i = 1; i < leaves.length; i += 2) views.push([leaves[i], i + 1 < leaves.length ? leaves[i + 1] : null]);
    return views;
  }

  layout() {
    const e = this.element;
    const cssW = Math.max(1, e.clientWidth);
    const cssH = Math.max(1, e.clientHeight);
    const first = this.pages[0] ?? { width: 3, height: 4 };
    const aspect = first.width / first.height;
    const { spreads } = this.options;
    const spread = spreads === 'auto' ? cssW / cssH > aspect * kSpreadRatio : Boolean(spreads);
    const dpr = globalThis.devicePixelRatio || 1;
    // One page's box in CSS pixels, then in device pixels at the zoom.
    const f = fitted(first.width, first.height, spread ? cssW / 2 : cssW, cssH);
    const W = Math.max(1, Math.floor(f.w * dpr * this.zoom));
    const H = Math.max(1, Math.floor(f.h * dpr * this.zoom));
    const viewAt = this.views[this.at]; // what the reader sees, kept across a change of mode
    const sizeChanged = W !== this.W || H !== this.H;
    Object.assign(this, { cssW, cssH, dpr, W, H });
    if (spread !== this.spread) {
      this.spread = spread;
      const page = viewAt ? Math.max(...viewAt.filter((p) => p !== null && p >= 0)) : 0;
      this.at = Math.max(0, this.views.findIndex((v) => v.includes(page)));
    }
    if (sizeChanged) this.cache.clear();
    const columns = this.spread ? 2 : 1;
    this.canvas.width = W * columns;
    this.canvas.height = H;
    this.placeCanvas();
  }

  placeCanvas() {
    const columns = this.spread ? 2 : 1;
    const w = (this.W * columns) / this.dpr;
    const h = this.H / this.dpr;
    this.clampPan(w, h);
    Object.assign(this.canvas.style, {
      width: `${w}px`,
      height: `${h}px`,
      left: `${(this.cssW - w) / 2 + this.pan.x}px`,
      top: `${(this.cssH - h) / 2 + this.pan.y}px`,
    });
  }

  clampPan(w, h) {
    const room = { x: Math.max(0, (w - this.cssW) / 2), y: Math.max(0, (h - this.cssH) / 2) };
    this.pan.x = Math.max(-room.x, Math.min(room.x, this.pan.x));
    this.pan.y = Math.max(-room.y, Math.min(room.y, this.pan.y));
  }

  relayout() {
    if (!this.pages.length || this.dragState) return;
    // A turn under way keeps the size its pictures have; the book is laid out again after it.
    if (this.busy) {
      this.busy.then(() => this.relayout());
      return;
    }
    const before = [this.W, this.H, this.spread, this.cssW, this.cssH].join();
    this.layout();
    if ([this.W, this.H, this.spread, this.cssW, this.cssH].join() !== before) this.show();
  }

  /// A page's picture at the page size, straight RGBA: rendered once, then kept while the size stays.
  picture(index) {
    if (index === null || index === undefined) return Promise.resolve(null);
    const key = `${index}@${this.W}x${this.H}`;
    let p = this.cache.get(key);
    if (!p) {
      const page = index < 0 ? blankPage(this.W, this.H, 'paper') : this.pages[index];
      p = page.paint(this.W, this.H).catch((e) => {
        this.fail(e, page.name);
        return blankPage(this.W, this.H).paint(this.W, this.H);
      });
      this.cache.set(key, p);
    }
    return p;
  }

  // The pictures of the views either side, rendered ahead; those further away let go.
  renderAhead() {
    const keep = new Set();
    const views = this.views;
    for (let v = this.at - 1; v <= this.at + 1; ++v) for (const p of views[v] ?? []) if (p !== null) keep.add(`${p}@${this.W}x${this.H}`);
    for (const key of this.cache.keys()) if (!keep.has(key)) this.cache.delete(key);
    for (const key of keep) this.picture(Number(key.split('@')[0]));
  }

  // ---- drawing -------------------------------------------------------------------------------

  // Where a side's page lies on the canvas: 'fwd' is the side pages turn from.
  columnOf(side) {
    if (!this.spread) return 0;
    const right = side === 'fwd' ? !this.options.rtl : this.options.rtl;
    return right ? 1 : 0;
  }

  async show() {
    const view = this.views[this.at];
    if (!view) {
      this.canvas.getContext('2d').clearRect(0, 0, this.canvas.width, this.canvas.height);
      this.announce();
      return;
    }
    // A spread is [bwd, fwd]; a single page is the side pages turn from.
    const sides = this.spread ? ['bwd', 'fwd'] : ['fwd'];
    const pictures = await Promise.all(view.map((p) => this.picture(p)));
    if (this.busy || this.dragState) return;
    const ctx = this.canvas.getContext('2d');
    ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
    sides.forEach((side, i) => {
      if (pictures[i]) this.put(pictures[i], this.columnOf(side) * this.W, 0);
    });
    this.shown = { kind: 'rest', view: this.at };
    this.frameShown();
    this.announce();
    this.renderAhead();
  }

  put(picture, x, y, clip) {
    const image = new ImageData(picture.data, picture.width, picture.height);
    const ctx = this.canvas.getContext('2d');
    if (clip) ctx.putImageData(image, x, y, clip.x, clip.y, clip.w, clip.h);
    else ctx.putImageData(image, x, y);
  }

  // Blends a frame with transparency over what the canvas holds (putImageData would replace it).
  over(frame, x, y) {
    this.scratch ??= canvasOf(1, 1);
    if (this.scratch.width !== frame.width || this.scratch.height !== frame.height) {
      this.scratch.width = frame.width;
      this.scratch.height = frame.height;
    }
    this.scratch.getContext('2d').putImageData(new ImageData(frame.data, frame.width, frame.height), 0, 0);
    this.canvas.getContext('2d').drawImage(this.scratch, x, y);
  }

  frameShown() {
    this.drawn += 1;
    this.element.dataset.drawn = String(this.drawn);
    this.element.dataset.shown = this.shown.kind;
    if (this.shown.kind === 'turn' && !this.spread) this.element.dataset.frame = String(this.commandFrame(this.shown));
    else delete this.element.dataset.frame;
    if (this.shown.point) this.element.dataset.point = `${this.shown.point.x},${this.shown.point.y}`;
    else delete this.element.dataset.point;
  }

  announce() {
    const view = this.views[this.at];
    const n = this.pages.length;
    const numbers = (view ?? []).filter((p) => p !== null && p >= 0).map((p) => p + 1);
    const text = n === 0 ? 'No pages'
      : numbers.length > 1 ? `Pages ${numbers[0]} and ${numbers[1]} of ${n}` : `Page ${numbers[0] ?? 1} of ${n}`;
    if (this.live.textContent !== text) this.live.textContent = text;
  }

  // The controls of the module for a page turned from `corner`: the paper and back as set.
  controlsFor(corner, back) {
    const controls = { controls: corner };
    if (back !== undefined) controls['back-page'] = back ?? 'none';
    if (this.options.paperColor !== undefined) controls['paper-color'] = this.options.paperColor;
    if (this.options.backOpacity !== undefined) controls['back-opacity'] = this.options.backOpacity;
    return controls;
  }

  // The corner a turn goes from: 'fwd' turns the page on the side pages turn from.
  cornerOf(side, vertical = this.options.corner) {
    const right = this.spread ? this.columnOf(side) === 1 : !this.options.rtl;
    return `${vertical === 'top' ? 'top' : 'bottom'}-${right ? 'right' : 'left'}`;
  }

  // What a turn between two views moves: the page that turns, its back, what it uncovers and what
  // stays. Single pages: the earlier page turns away over the later one (or is laid back on it).
  async turnParts(fromView, toView) {
    const views = this.views;
    const forward = toView > fromView;
    const a = views[fromView];
    const b = views[toView];
    if (!this.spread) {
      const [lower, upper] = forward ? [a[0], b[0]] : [b[0], a[0]];
      return { sheet: await this.picture(lower), reveal: await this.picture(upper), forward, side: 'fwd' };
    }
    // In a spread the turning page is the side's own; its back is the next view's page on the other side.
    const [sheetSide, otherSide] = forward ? [1, 0] : [0, 1];
    const get = (v, i) => this.picture(v[i]);
    const back = await get(b, otherSide);
    return {
      forward,
      side: forward ? 'fwd' : 'bwd',
      sheet: await get(a, sheetSide),
      // The effect lays the back page as seen through the sheet; turned over the spine, a sheet's
      // back reads the right way round, so its picture goes in mirrored.
      back: back && mirrored(back),
      reveal: await get(b, sheetSide),
      stay: await get(a, otherSide),
    };
  }

  // One frame of a turn: the fold point at `point` (layer pixels of the turning page), or, for single
  // pages with no point, the command's turn frame at `progress`.
  drawTurn(parts, corner, { point, progress, draft = 1, gpu = false }) {
    if (point === undefined) {
      // A single page's turn frame, as the command makes it.
      const back = this.options.back === 'none' ? null : undefined;
      const frame = this.lw.turn(parts.sheet, parts.reveal, progress, { corner, controls: this.turnControls(back) });
      this.put(frame, 0, 0);
      return;
    }
    const job = { ...this.foldJob(parts, corner, point, draft), gpu };
    if (draft > 1 && !parts.sheetDraft) Object.assign(parts, draftPictures(this.lw, parts, draft));
    const frame = this.lw.render(parts[job.sheet], jobOptions(job, parts));
    this.drawnByGpu = frame.gpu === true;
    this.compose(parts, frame, draft);
  }

  // A frame with the fold at `point` as a worker is asked for it: the pictures by their names in
  // `parts` (the sheet, its back, what lies beneath), the rest as the module takes it.
  foldJob(parts, corner, point, draft) {
    const single = !this.spread;
    // A spread's back picture goes in by name (jobOptions puts it in); without one, the paper.
    const back = single ? (this.options.back === 'none' ? null : undefined) : parts.back ? undefined : null;
    const controls = { ...this.controlsFor(corner, back), 'fold-position': [point.x, point.y] };
    const job = { sheet: 'sheet', controls, backPicture: !single && parts.back ? 'back' : null, under: single ? 'reveal' : null, downsample: 1 };
    return draft > 1 ? draftJob(job, draft, this.foldRadius()) : job;
  }

  // The effect's default Fold Radius, which a draft scales with its pictures.
  foldRadius() {
    this.radius ??= this.lw.controls().find((c) => c.flag === 'fold-radius').default;
    return this.radius;
  }

  // A fold's frame drawn over the pages it leaves: the other side's page, and the one beneath.
  compose(parts, frame, draft) {
    const { W, H } = this;
    if (!this.spread) {
      // Where the enlarged frame does not reach, the page has turned away from the one beneath.
      this.put(parts.reveal, 0, 0);
      if (draft === 1) this.put(frame, -frame.originX, -frame.originY, { x: frame.originX, y: frame.originY, w: W, h: H });
      else this.drawScaled(frame, draft, 0);
      return;
    }
    const sheetColumn = this.columnOf(parts.side);
    this.canvas.getContext('2d').clearRect(0, 0, this.canvas.width, this.canvas.height);
    if (parts.stay) this.put(parts.stay, (1 - sheetColumn) * W, 0);
    if (parts.reveal) this.put(parts.reveal, sheetColumn * W, 0);
    if (draft === 1) this.over(frame, sheetColumn * W - frame.originX, -frame.originY);
    else this.drawScaled(frame, draft, sheetColumn * W, true);
  }

  turnControls(back) {
    const c = this.controlsFor('bottom-right', back);
    delete c.controls;
    return c;
  }

  // A frame at reduced resolution, drawn at the page's scale.
  drawScaled(frame, factor, x0, blend) {
    this.scratch ??= canvasOf(1, 1);
    this.scratch.width = frame.width;
    this.scratch.height = frame.height;
    this.scratch.getContext('2d').putImageData(new ImageData(frame.data, frame.width, frame.height), 0, 0);
    const ctx = this.canvas.getContext('2d');
    ctx.save();
    if (!blend) {
      ctx.beginPath();
      ctx.rect(x0, 0, this.W, this.H);
      ctx.clip();
    }
    ctx.drawImage(this.scratch, x0 - frame.originX * factor, -frame.originY * factor, frame.width * factor, frame.height * factor);
    ctx.restore();
  }

  pathPoint(corner, progress) {
    return this.lw.turnPoint(this.W, this.H, progress, { corner, controls: this.turnControls() });
  }

  // ---- turning -------------------------------------------------------------------------------

  /// The next page (or spread); resolves once it shows.
  next() { return this.turnTo(this.at + 1); }
  /// The page (or spread) before.
  previous() { return this.turnTo(this.at - 1); }

  /// Page n (1 to the page count): turned to when it is not shown already.
  goTo(n) {
    const count = this.pages.length;
    if (!Number.isInteger(n) || n < 1 || n > count) {
      this.fail(new RangeError(`there is no page ${n}: the book has ${count === 1 ? '1 page' : `${count} pages`}`));
      return Promise.resolve(false);
    }
    const view = this.views.findIndex((v) => v.includes(n - 1));
    return this.turnTo(view);
  }

  /// The page (1 on) shown first in the open view.
  get page() {
    const view = this.views[this.at] ?? [];
    return (view.find((p) => p !== null && p >= 0) ?? 0) + 1;
  }

  get pageCount() { return this.pages.length; }

  async turnTo(view) {
    await this.ready;
    if (this.busy) await this.busy.catch(() => {});
    if (view === this.at || view < 0 || view >= this.views.length || this.dragState) return false;
    const from = this.at;
    const forward = view > from;
    const corner = this.cornerOf(forward ? 'fwd' : 'bwd');
    this.emit('turning', { from: this.page, to: this.firstPageOf(view) });
    const parts = await this.turnParts(from, view);
    const [p0, p1] = this.endsOf(forward);
    this.busy = this.animate(parts, corner, p0, p1, null);
    await this.busy;
    this.busy = null;
    this.finish(view);
    return true;
  }

  // Where a turn's path starts and ends: a spread's page always turns from 0 to 1 from its own
  // corner; a single page turned back is the earlier page laid down again, from 1 to 0.
  endsOf(forward) {
    return !this.spread && !forward ? [1, 0] : [0, 1];
  }

  firstPageOf(view) {
    return (this.views[view]?.find((p) => p !== null && p >= 0) ?? 0) + 1;
  }

  finish(view) {
    this.at = view;
    this.show();
    this.emit('turned', { page: this.page, pages: this.pages.length });
  }

  cancelTurn() {
    this.cancelled = true;
  }

  // The turn from progress p0 to p1 along its own path. From a released drag, `offset` is how far the
  // pointer was off the path, taken back to it over the way.
  animate(parts, corner, p0, p1, offset) {
    this.cancelled = false;
    const singleTurn = !this.spread && !offset;
    const frames = Math.max(2, this.options.frames);
    const length = this.options.duration * Math.abs(p1 - p0);
    if (reducedMotion()) return Promise.resolve();
    return new Promise((resolve) => {
      const start = performance.now();
      let first = true;
      const step = (now) => {
        if (this.cancelled) return resolve();
        const t = length > 0 ? Math.min(1, (now - start) / length) : 1;
        // At least one frame between the ends, so that every turn is seen to turn.
        const eased = first && t >= 1 ? 0.5 : t;
        first = false;
        let progress = p0 + (p1 - p0) * eased;
        try {
          if (singleTurn) {
            // The command's frames: progress (j - 1) / (frames - 1).
            const j = Math.round(progress * (frames - 1));
            progress = j / (frames - 1);
            this.drawTurn(parts, corner, { progress });
            this.shown = { kind: 'turn', progress, forward: parts.forward, view: this.at };
          } else {
            const p = this.pathPoint(corner, progress);
            const k = 1 - eased;
            const point = { x: p.x + (offset?.x ?? 0) * k, y: p.y + (offset?.y ?? 0) * k };
            this.drawTurn(parts, corner, { point });
            this.shown = { kind: 'moving', point };
          }
          this.frameShown();
        } catch (e) {
          this.fail(e);
          return resolve();
        }
        if (t >= 1) resolve();
        else requestAnimationFrame(step);
      };
      requestAnimationFrame(step);
    });
  }

  // ---- by hand -------------------------------------------------------------------------------

  // The page under a pointer: its side and the point in its layer's device pixels.
  locate(ev) {
    const r = this.canvas.getBoundingClientRect();
    const scale = this.canvas.width / r.width; // device pixels per CSS pixel, at the zoom
    const x = (ev.clientX - r.left) * scale;
    const y = (ev.clientY - r.top) * scale;
    const column = this.spread ? (x >= this.W ? 1 : 0) : 0;
    return { x: x - column * this.W, y, column, inside: x >= 0 && x < this.canvas.width && y >= 0 && y < this.H };
  }

  press(ev) {
    if (!this.pages.length || this.busy || ev.button > 0) return;
    this.element.focus({ preventScroll: true });
    this.pointers ??= new Map();
    if (this.dragState) {
      // A second finger: a pinch, and no turn.
      this.stage.setPointerCapture(ev.pointerId);
      this.pointers.set(ev.pointerId, { x: ev.clientX, y: ev.clientY });
      this.dragState.turn = null;
      this.pinch();
      return;
    }
    const at = this.locate(ev);
    if (!at.inside) return;
    this.stage.setPointerCapture(ev.pointerId);
    this.dragState = { id: ev.pointerId, startX: ev.clientX, startY: ev.clientY, at, parts: null, moved: false, pan: this.zoom > 1 };
    this.pointers.set(ev.pointerId, { x: ev.clientX, y: ev.clientY });
  }

  // Which way a press on `at` turns, or null where nothing turns (a cover's empty side).
  turnFor(at) {
    const views = this.views;
    let forward;
    if (this.spread) forward = at.column === this.columnOf('fwd');
    else forward = this.options.rtl ? at.x < this.W / 2 : at.x >= this.W / 2;
    const target = this.at + (forward ? 1 : -1);
    if (target < 0 || target >= views.length) return null;
    return { forward, target };
  }

  move(ev) {
    const d = this.dragState;
    if (!d || !this.pointers?.has(ev.pointerId)) return;
    this.pointers.set(ev.pointerId, { x: ev.clientX, y: ev.clientY });
    if (this.pinch()) return;
    if (d.id !== ev.pointerId || d.pinching) return;
    const far = Math.hypot(ev.clientX - d.startX, ev.clientY - d.startY) > kClickSlop;
    if (!d.moved && !far) return;
    if (d.pan) {
      this.pan.x += ev.clientX - (d.lastX ?? d.startX);
      this.pan.y += ev.clientY - (d.lastY ?? d.startY);
      d.lastX = ev.clientX;
      d.lastY = ev.clientY;
      d.moved = true;
      this.placeCanvas();
      return;
    }
    if (!d.moved) {
      d.moved = true;
      d.turn = this.turnFor(d.at);
      if (!d.turn) return;
      const side = d.turn.forward ? 'fwd' : 'bwd';
      d.corner = this.cornerOf(side, d.at.y < this.H / 2 ? 'top' : 'bottom');
      d.partsReady = this.turnParts(this.at, d.turn.target).then(async (parts) => {
        d.parts = parts;
        this.emit('turning', { from: this.page, to: this.firstPageOf(d.turn.target) });
        // The GPU draws a drag's frames on the page's thread.
        if (!this.gpuDrag) this.pool ??= FramePool.open(this.options.workers);
        if (this.pool) {
          const drafts = this.dpr > kDraftRatio ? 2 : 0;
          await this.pool.pictures({ sheet: parts.sheet, back: parts.back, reveal: parts.reveal }, drafts);
          d.poolReady = this.dragState === d;
          this.scheduleDrag(d.sharp);
        }
      });
    }
    if (!d.turn) return;
    d.pointer = this.locateFor(ev, d);
    d.eventTime = ev.timeStamp;
    d.handled = performance.now();
    this.scheduleDrag(false);
    clearTimeout(d.rest);
    if (this.dpr > kDraftRatio) d.rest = setTimeout(() => this.scheduleDrag(true), kRestMs);
  }

  // The pointer in the turning page's layer pixels (which may lie off the page, over the other one).
  locateFor(ev, d) {
    const at = this.locate(ev);
    const column = this.spread ? this.columnOf(d.turn.forward ? 'fwd' : 'bwd') : 0;
    return { x: at.x + (at.column - column) * this.W, y: at.y };
  }

  scheduleDrag(sharp) {
    const d = this.dragState;
    d.sharp = sharp;
    if (this.pool && d.poolReady) {
      this.drawByPool(d);
      return;
    }
    if (d.frameAsked) return;
    d.frameAsked = true;
    requestAnimationFrame(() => {
      d.frameAsked = false;
      if (this.dragState !== d || !d.parts || !d.pointer) return;
      const draft = this.draftOf(d);
      try {
        const start = performance.now();
        this.drawTurn(d.parts, d.corner, { point: d.pointer, draft, gpu: this.gpuDrag });
        this.dragShown(d.pointer, draft, { event: d.eventTime, handled: d.handled, start, composed: start }, this.drawnByGpu);
      } catch (e) {
        this.fail(e);
      }
    });
  }

  draftOf(d) {
    return !d.sharp && this.dpr > kDraftRatio ? 2 : 1;
  }

  dragShown(point, draft, times, gpu = false) {
    this.shown = { kind: draft > 1 ? 'draft' : 'drag', point, gpu };
    this.frameShown();
    // A benchmark sets `timings` to an array: the pointer event's time, when its handler ran, when
    // the frame was asked for, when it came to be drawn over the pages, and when that was done.
    this.timings?.push({ ...times, drawn: performance.now(), draft, gpu });
  }

  // The drag's newest fold point to a worker; its frame drawn when it comes back, unless a newer one
  // was drawn first.
  drawByPool(d) {
    if (!d.parts || !d.pointer) return;
    const point = d.pointer;
    const draft = this.draftOf(d);
    const times = { event: d.eventTime, handled: d.handled, start: performance.now() };
    this.pool.render(this.foldJob(d.parts, d.corner, point, draft), (reply) => {
      if (this.dragState !== d) return;
      if (reply.error) return this.fail(new Error(reply.error));
      times.composed = performance.now();
      this.compose(d.parts, reply.frame, draft);
      this.dragShown(point, draft, times);
    });
  }

  async release(ev, cancelled = false) {
    const d = this.dragState;
    if (!d || !this.pointers?.delete(ev.pointerId)) return;
    if (this.stage.hasPointerCapture(ev.pointerId)) this.stage.releasePointerCapture(ev.pointerId);
    clearTimeout(d.rest);
    if (d.pinching || this.pointers.size) {
      if (!this.pointers.size) {
        this.dragState = null;
        this.show();
      }
      return;
    }
    this.dragState = null;
    if (!d.moved) {
      // A click on a page's outer part turns it.
      if (cancelled) return;
      const { at } = d;
      // The outer part of what shows of the page (zoomed, part of it lies outside the element).
      const r = this.canvas.getBoundingClientRect();
      const box = this.stage.getBoundingClientRect();
      const pageWidth = r.width / (this.spread ? 2 : 1);
      const left = Math.max(box.left, r.left + at.column * pageWidth);
      const right = Math.min(box.right, r.left + (at.column + 1) * pageWidth);
      const across = (d.startX - left) / (right - left);
      const outer = this.spread
        ? (at.column === 1 ? across > 1 - kOuterPart : across < kOuterPart)
        : across > 1 - kOuterPart || across < kOuterPart;
      const turn = this.turnFor(at);
      if (outer && turn) await this.turnTo(turn.target);
      return;
    }
    if (d.pan) return;
    if (!d.turn) return this.show();
    await d.partsReady;
    if (!d.parts) return this.show();
    const point = d.pointer ?? this.locateFor(ev, d);
    const p0 = this.nearestProgress(d.corner, point);
    const [, end] = this.endsOf(d.turn.forward);
    // Released past halfway along the path, or with the corner carried across the spine (a
    // single page's middle), the page goes on over; else it falls back.
    const right = d.corner.endsWith('right');
    const line = this.spread ? (right ? 0 : this.W) : this.W / 2;
    const across = right ? point.x < line : point.x > line;
    const over = cancelled ? end === 0 : across || p0 >= 0.5;
    const complete = over === (end === 1);
    const onPath = this.pathPoint(d.corner, p0);
    this.busy = this.animate(d.parts, d.corner, p0, over ? 1 : 0, { x: point.x - onPath.x, y: point.y - onPath.y });
    await this.busy;
    this.busy = null;
    if (complete) this.finish(d.turn.target);
    else this.show();
  }

  // The progress whose fold point on the turn's path lies nearest `point` (a search along the path).
  nearestProgress(corner, point) {
    const distance = (p) => {
      const q = this.pathPoint(corner, p);
      return Math.hypot(q.x - point.x, q.y - point.y);
    };
    let lo = 0;
    let hi = 1;
    for (let i = 0; i < 40; ++i) {
      const a = lo + (hi - lo) / 3;
      const b = hi - (hi - lo) / 3;
      if (distance(a) < distance(b)) hi = b;
      else lo = a;
    }
    return (lo + hi) / 2;
  }

  // ---- keys and zoom -------------------------------------------------------------------------

  key(ev) {
    const back = this.options.rtl ? 'ArrowRight' : 'ArrowLeft';
    const ahead = this.options.rtl ? 'ArrowLeft' : 'ArrowRight';
    const action = {
      [ahead]: () => this.next(),
      [back]: () => this.previous(),
      PageDown: () => this.next(),
      PageUp: () => this.previous(),
      ArrowDown: () => this.next(),
      ArrowUp: () => this.previous(),
      Home: () => this.turnTo(0),
      End: () => this.turnTo(this.views.length - 1),
      '+': () => this.setZoom(this.zoom * 1.25),
      '-': () => this.setZoom(this.zoom / 1.25),
    }[ev.key];
    if (!action || ev.altKey || ev.metaKey || (ev.ctrlKey && ev.key.length > 1)) return;
    ev.preventDefault();
    action();
  }

  wheel(ev) {
    if (!ev.ctrlKey) return;
    ev.preventDefault();
    this.setZoom(this.zoom * Math.exp(-ev.deltaY / 300));
  }

  // Two fingers: the zoom follows their spread.
  pinch() {
    if (!this.pointers || this.pointers.size !== 2) return false;
    const [a, b] = [...this.pointers.values()];
    const span = Math.hypot(a.x - b.x, a.y - b.y);
    const d = this.dragState;
    // From the fingers' spread as the second came down.
    if (!d.pinching) {
      d.pinching = { span, zoom: this.zoom };
      return true;
    }
    this.setZoom((d.pinching.zoom * span) / d.pinching.span);
    return true;
  }

  /// Zooms to `zoom` (1 is the page fitted; up to 4): the pages are rendered again at that scale.
  setZoom(zoom) {
    // In hundredths, so that a zoom comes back to the same sizes.
    const z = Math.round(Math.min(kZoomMost, Math.max(1, zoom)) * 100) / 100;
    if (Math.abs(z - this.zoom) < 1e-3) return;
    this.zoom = z;
    clearTimeout(this.zooming);
    // Scaled at once; rendered sharp at the new scale once the zoom rests.
    const columns = this.spread ? 2 : 1;
    const f = fitted(this.pages[0]?.width ?? 3, this.pages[0]?.height ?? 4, this.spread ? this.cssW / 2 : this.cssW, this.cssH);
    const w = f.w * z * columns;
    const h = f.h * z;
    this.clampPan(w, h);
    Object.assign(this.canvas.style, { width: `${w}px`, height: `${h}px`, left: `${(this.cssW - w) / 2 + this.pan.x}px`, top: `${(this.cssH - h) / 2 + this.pan.y}px` });
    this.zooming = setTimeout(() => {
      this.layout();
      this.show().then(() => this.emit('zoom', { zoom: this.zoom }));
    }, 120);
  }

  // ---- export --------------------------------------------------------------------------------

  /// The `leafwright` command line that makes these turns as a movie (single pages, page by page).
  command(output = 'book.mp4') {
    const base = (name) => String(name).split('/').pop();
    const { src, pages } = this.options;
    const files = this.options.file ? [this.options.file]
      : typeof src === 'string' ? [base(src)]
        : pages?.every((p) => typeof p === 'string') ? pages.map(base) : ['book.pdf'];
    const words = ['leafwright', 'turn', ...files.map(quote), '-o', quote(output), '--size', `${this.W}x${this.H}`,
      '--hold', '1f', '--duration', `${Math.max(2, this.options.frames)}f`, '--corner', this.cornerOf('fwd')];
    if (this.options.back === 'none') words.push('--back-page', 'none');
    if (this.options.paperColor !== undefined) words.push('--paper-color', quote(String(this.options.paperColor)));
    if (this.options.backOpacity !== undefined) words.push('--back-opacity', String(this.options.backOpacity));
    return words.join(' ');
  }

  /// The frame number, in that command's movie or pattern, of a single-page turn frame shown.
  commandFrame(shown = this.shown) {
    const frames = Math.max(2, this.options.frames);
    // Turn k (page k over k + 1, from 1) starts after k holds of one frame and k - 1 turns.
    const lower = shown.forward ? shown.view : shown.view - 1;
    const j = Math.round(shown.progress * (frames - 1)) + 1;
    return (lower + 1) + lower * frames + j;
  }

  /// Stops listening and lets the pages go.
  destroy() {
    this.destroyed = true;
    this.pool?.close();
    this.cancelTurn();
    this.listeners.abort();
    this.resizing?.disconnect();
    this.closePdf?.();
    this.cache.clear();
    this.stage.remove();
    this.live.remove();
  }
}

// A word for a POSIX shell.
function quote(word) {
  return /^[\w@%+=:,./-]+$/.test(word) ? word : `'${word.replace(/'/g, "'\\''")}'`;
}

/// A book on `element`, resolved once its first pages show (or its failure was told by an `error` event).
export async function createFlipbook(element, options = {}) {
  const book = new Flipbook(element, options);
  await book.ready;
  return book;
}

/// <leafwright-book src="book.pdf" spreads="auto|on|off" dir="rtl" corner="top" frames="24" duration="700">
export class LeafwrightBook extends HTMLElement {
  static observedAttributes = ['src'];

  connectedCallback() {
    if (this.book) return;
    const root = this.shadowRoot ?? this.attachShadow({ mode: 'open' });
    const style = document.createElement('style');
    style.textContent = ':host { display: block; position: relative; outline-offset: 2px; } :host(:focus-visible) { outline: 2px solid Highlight; }';
    root.append(style);
    const a = (name) => this.getAttribute(name);
    const spreads = { on: true, off: false }[a('spreads')] ?? 'auto';
    const number = (name) => (a(name) === null ? undefined : Number(a(name)));
    this.book = new Flipbook(this, {
      root,
      src: a('src') ?? undefined,
      pages: a('pages')?.split(/\s+/).filter(Boolean),
      spreads,
      rtl: a('dir') === 'rtl',
      corner: a('corner') ?? undefined,
      paperColor: a('paper-color') ?? undefined,
      backOpacity: number('back-opacity'),
      frames: number('frames') ?? kDefaults.frames,
      duration: number('duration') ?? kDefaults.duration,
    });
    this.ready = this.book.ready;
  }

  attributeChangedCallback(name, before, after) {
    if (this.book && name === 'src' && before !== after) this.ready = this.book.load({ src: after });
  }

  disconnectedCallback() {
    this.book?.destroy();
    this.book = null;
  }

  next() { return this.book.next(); }
  previous() { return this.book.previous(); }
  goTo(n) { return this.book.goTo(n); }
  get page() { return this.book.page; }
  get pageCount() { return this.book.pageCount; }
  get lastError() { return this.book?.lastError; }
  command(output) { return this.book.command(output); }
}

if (typeof customElements !== 'undefined' && !customElements.get('leafwright-book')) {
  customElements.define('leafwright-book', LeafwrightBook);
}
