// The playground: the page turned live by the WebAssembly module, a form built from the effect's own
// controls, the fold dragged on the page, a turn scrubbed, and the same settings as text to copy.
import createLeafwright from './leafwright.mjs';
import { ffmpegFilter, leafwrightCommand, meltCommand, pointOf, shownFile, turnKeys } from './commands.mjs';

const $ = (id) => document.getElementById(id);
const status = $('status');
const stage = $('stage');
const canvas = $('frame');
const handle = $('handle');

const lw = await createLeafwright();
const declared = lw.controls();

// Each control's default as the command spells it, from what the effect declared.
const defaults = Object.fromEntries(declared.filter((c) => c.flag).map((c) => [c.flag, spellingOfDefault(c)]));

function spellingOfDefault(c) {
  switch (c.type) {
    case 'popup': return c.choices.find((ch) => ch.value === c.default).flag;
    case 'point': return `${c.default.xPercent}%,${c.default.yPercent}%`;
    case 'color': return c.default;
    case 'layer': return c.default === 'self' ? 'self' : 'none';
    default: return String(c.default);
  }
}

const state = {
  view: 'still',
  picture: lw.defaultPage(),
  input: null, // a file name, or null for the command's embedded page
  controls: {}, // the controls changed from their defaults
  backPicture: null,
  under: $('under').value,
  next: { colour: $('next-colour').value },
  nextPicture: null,
  corner: 'bottom-right',
  frames: 48,
  frame: 1,
};

// What the page shows is drawn at the effect's own reduced resolution while a pointer moves,
// at full resolution once it stops.
const draftFactor = () => Math.max(2, Math.ceil(Math.max(state.picture.width, state.picture.height) / 480));
let scale = 1;
let renders = 0;

function setControl(flag, value) {
  if (value === defaults[flag]) delete state.controls[flag];
  else state.controls[flag] = value;
}

function valueOf(flag) {
  return state.controls[flag] ?? defaults[flag];
}

// The controls for the module: a back page picture where the command line names its file.
function moduleControls(skip = []) {
  const controls = {};
  for (const [flag, value] of Object.entries(state.controls)) {
    if (skip.includes(flag)) continue;
    controls[flag] = flag === 'back-page' && state.backPicture ? state.backPicture : value;
  }
  return controls;
}

function draw(draft) {
  const factor = draft ? draftFactor() : 1;
  const reduced = factor > 1 ? { downsample: factor } : {};
  const started = performance.now();
  try {
    let frame;
    if (state.view === 'still') {
      frame = lw.render(state.picture, { controls: moduleControls(), under: state.under, ...reduced });
    } else {
      const next = state.nextPicture ?? state.next.colour;
      const progress = (state.frame - 1) / (state.frames - 1);
      frame = lw.turn(state.picture, next, progress, { controls: moduleControls(turnKeys), corner: state.corner, ...reduced });
      frame.originX = frame.originY = 0;
    }
    show(frame, factor);
    const ms = Math.round(performance.now() - started);
    status.className = '';
    status.textContent = `${state.picture.width} × ${state.picture.height}: ${draft ? 'preview' : 'frame'} ` +
      `${frame.width} × ${frame.height} in ${ms} ms`;
    document.body.dataset.shown = draft ? 'draft' : 'full';
  } catch (e) {
    status.className = 'error';
    status.textContent = e.message;
    document.body.dataset.shown = 'error';
  }
  document.body.dataset.renders = String(++renders);
  showCommands();
}

function show(frame, factor) {
  canvas.width = frame.width;
  canvas.height = frame.height;
  canvas.getContext('2d').putImageData(new ImageData(frame.data, frame.width, frame.height), 0, 0);
  const unit = factor * scale; // screen pixels per output pixel
  Object.assign(canvas.style, {
    left: `${-frame.originX * unit}px`,
    top: `${-frame.originY * unit}px`,
    width: `${frame.width * unit}px`,
    height: `${frame.height * unit}px`,
  });
  stage.classList.toggle('turn', state.view === 'turn');
  const [x, y] = pointOf(valueOf('fold-position'), state.picture.width, state.picture.height);
  Object.assign(handle.style, { left: `${x * scale}px`, top: `${y * scale}px` });
}

let pending = null;
function schedule(draft = false) {
  if (pending === null) requestAnimationFrame(() => {
    const d = pending;
    pending = null;
    draw(d);
  });
  pending = pending === null ? draft : pending && draft;
}

function fit() {
  const room = $('view').clientWidth - 96;
  scale = Math.min(1, room / state.picture.width, (innerHeight * 0.8) / state.picture.height);
  Object.assign(stage.style, { width: `${state.picture.width * scale}px`, height: `${state.picture.height * scale}px` });
}

// The form, built from the controls as the effect declared them.
const fields = {};
function buildForm() {
  const box = $('fields');
  for (const c of declared.filter((d) => d.flag)) {
    const label = document.createElement('label');
    label.className = 'field';
    label.innerHTML = `<span></span>`;
    label.firstChild.textContent = c.name;
    const inputs = inputsFor(c);
    label.append(...inputs);
    box.append(label);
  }
}

function inputsFor(c) {
  const flag = c.flag;
  const el = (tag, props) => Object.assign(document.createElement(tag), props);
  const changed = (value, draft) => {
    setControl(flag, value);
    state.view = 'still';
    schedule(draft);
  };
  switch (c.type) {
    case 'popup': {
      const select = el('select', { name: flag });
      for (const ch of c.choices) {
        select.append(ch.separator ? el('option', { disabled: true, textContent: '──────────' })
          : el('option', { value: ch.flag, textContent: ch.label }));
      }
      select.value = defaults[flag];
      select.addEventListener('change', () => changed(select.value));
      fields[flag] = { set: (v) => { select.value = v; } };
      return [select];
    }
    case 'point': {
      const text = el('input', { type: 'text', name: flag, value: defaults[flag], title: 'X,Y in pixels, or X%,Y%' });
      text.addEventListener('change', () => changed(text.value.trim()));
      fields[flag] = { set: (v) => { text.value = v; } };
      return [text];
    }
    case 'angle':
    case 'slider': {
      const [lo, hi] = c.type === 'angle' ? [-180, 180] : c.slider;
      const step = c.type === 'angle' ? 1 : 10 ** -(c.precision ?? 0);
      const range = el('input', { type: 'range', min: lo, max: hi, step, value: defaults[flag] });
      const number = el('input', { type: 'number', step: 'any', value: defaults[flag], name: flag });
      if (c.valid) Object.assign(number, { min: c.valid[0], max: c.valid[1] });
      range.addEventListener('input', () => { number.value = range.value; changed(range.value, true); });
      range.addEventListener('change', () => changed(range.value));
      number.addEventListener('change', () => { range.value = number.value; changed(number.value.trim()); });
      fields[flag] = { set: (v) => { range.value = v; number.value = v; } };
      return [range, number];
    }
    case 'color': {
      const colour = el('input', { type: 'color', name: flag, value: defaults[flag].toLowerCase() });
      colour.addEventListener('input', () => changed(colour.value.toUpperCase(), true));
      colour.addEventListener('change', () => changed(colour.value.toUpperCase()));
      fields[flag] = { set: (v) => { colour.value = v.toLowerCase(); } };
      return [colour];
    }
    case 'layer': {
      const select = el('select', { name: flag });
      select.append(el('option', { value: 'self', textContent: 'the layer itself' }),
        el('option', { value: 'none', textContent: 'none (paper colour)' }),
        el('option', { value: 'picture', textContent: 'a picture…' }));
      const file = el('input', { type: 'file', accept: 'image/*', hidden: true });
      select.addEventListener('change', () => {
        if (select.value === 'picture') return file.click();
        state.backPicture = null;
        changed(select.value);
      });
      file.addEventListener('change', async () => {
        if (!file.files[0]) return;
        state.backPicture = await pictureOf(file.files[0]);
        changed(file.files[0].name);
      });
      fields[flag] = { set: (v) => { select.value = v === 'self' || v === 'none' ? v : 'picture'; } };
      return [select, file];
    }
    default:
      return [];
  }
}

function buildTurnForm() {
  const corner = $('corner');
  const controlsMode = declared.find((c) => c.flag === 'controls');
  for (const ch of controlsMode.choices.filter((x) => x.flag && x.flag !== 'classic-ui')) {
    corner.append(Object.assign(document.createElement('option'), { value: ch.flag, textContent: ch.label }));
  }
  corner.value = state.corner;
  const toTurn = (draft) => { state.view = 'turn'; schedule(draft); };
  corner.addEventListener('change', () => { state.corner = corner.value; toTurn(); });
  $('next-colour').addEventListener('input', (e) => {
    state.next = { colour: e.target.value };
    state.nextPicture = null;
    toTurn(true);
  });
  $('next-colour').addEventListener('change', () => toTurn());
  $('open-next').addEventListener('change', async (e) => {
    const f = e.target.files[0];
    if (!f) return;
    state.nextPicture = await pictureOf(f);
    state.next = { file: f.name };
    toTurn();
  });
  const scrub = $('scrub');
  $('frames').addEventListener('change', (e) => {
    const n = Math.min(1000, Math.max(2, Math.round(Number(e.target.value)) || 48));
    e.target.value = n;
    state.frames = n;
    scrub.max = n;
    state.frame = Math.min(state.frame, n);
    toTurn();
  });
  scrub.addEventListener('input', () => { state.frame = Number(scrub.value); $('frame-number').value = scrub.value; toTurn(true); });
  scrub.addEventListener('change', () => toTurn());
}

// Dragging the fold: the point follows the pointer, in whole layer pixels.
function dragging() {
  let stopped = null;
  const moveTo = (e) => {
    const r = stage.getBoundingClientRect();
    const x = Math.round((e.clientX - r.left) / scale);
    const y = Math.round((e.clientY - r.top) / scale);
    const point = `${x},${y}`;
    setControl('fold-position', point);
    fields['fold-position'].set(point);
    state.view = 'still';
  };
  stage.addEventListener('pointerdown', (e) => {
    stage.setPointerCapture(e.pointerId);
    document.body.classList.add('dragging');
    moveTo(e);
    schedule(true);
  });
  stage.addEventListener('pointermove', (e) => {
    if (!stage.hasPointerCapture(e.pointerId)) return;
    moveTo(e);
    schedule(true);
    clearTimeout(stopped);
    stopped = setTimeout(() => schedule(false), 200);
  });
  const end = (e) => {
    if (!stage.hasPointerCapture(e.pointerId)) return;
    stage.releasePointerCapture(e.pointerId);
    document.body.classList.remove('dragging');
    clearTimeout(stopped);
    schedule(false);
  };
  stage.addEventListener('pointerup', end);
  stage.addEventListener('pointercancel', end);
}

// A picture file as the module takes it: 8-bit RGBA, straight alpha, no colour conversion.
async function pictureOf(file) {
  const bitmap = await createImageBitmap(file, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  const c = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = c.getContext('2d');
  ctx.drawImage(bitmap, 0, 0);
  const { data, width, height } = ctx.getImageData(0, 0, bitmap.width, bitmap.height);
  return { data, width, height };
}

async function open(file) {
  if (!file) return;
  try {
    state.picture = await pictureOf(file);
    state.input = file.name;
    fit();
    schedule();
  } catch (e) {
    status.className = 'error';
    status.textContent = `'${file.name}' is not a picture this browser reads`;
  }
}

function showCommands() {
  const setting = {
    view: state.view,
    input: state.input,
    next: state.next,
    under: state.under,
    controls: state.controls,
    corner: state.corner,
    frames: state.frames,
    frame: state.frame,
    width: state.picture.width,
    height: state.picture.height,
    defaults,
  };
  $('cmd-leafwright').textContent = leafwrightCommand(setting);
  $('shown-file').textContent = `writes ${shownFile(setting)}${state.view === 'still' ? '' : `, frame ${state.frame}`}`;
  $('cmd-melt').textContent = meltCommand(setting);
  const { filter, exact } = ffmpegFilter(setting);
  $('cmd-ffmpeg').textContent = filter;
  $('ffmpeg-note').textContent = exact ? '(the frame shown, at the layer\'s size, before the ground)'
    : '(near it: the filter keeps a still corner on its turn\'s path, reads a free fold\'s direction as 0 to 360°, '
    + 'and takes no back page but the picture or the paper)';
}

for (const button of document.querySelectorAll('[data-copy]')) {
  button.addEventListener('click', async () => {
    const text = $(button.dataset.copy).textContent;
    try {
      await navigator.clipboard.writeText(text);
      button.textContent = 'Copied';
    } catch {
      getSelection().selectAllChildren($(button.dataset.copy));
      button.textContent = 'Selected: copy it';
    }
    setTimeout(() => { button.textContent = 'Copy'; }, 1500);
  });
}

$('open').addEventListener('change', (e) => open(e.target.files[0]));
document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('drop'); });
document.addEventListener('dragleave', () => document.body.classList.remove('drop'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('drop');
  open(e.dataTransfer.files[0]);
});
$('under').addEventListener('input', (e) => { state.under = e.target.value; state.view = 'still'; schedule(true); });
$('under').addEventListener('change', () => schedule());
$('reset').addEventListener('click', () => {
  state.controls = {};
  state.backPicture = null;
  for (const [flag, f] of Object.entries(fields)) f.set(defaults[flag]);
  state.view = 'still';
  schedule();
});
addEventListener('resize', () => { fit(); schedule(); });

buildForm();
buildTurnForm();
dragging();
fit();
schedule();
