// What the playground shows as text: the `leafwright` command line for the settings on screen, the
// frei0r parameters for melt, and the ffmpeg filter string. Plain functions of the settings, so the
// tests drive them as the page does.
//
// A setting is { view, input, next, under, controls, corner, frames, frame, width, height, defaults }:
//   view      'still' (a render) or 'turn' (frame `frame` of a turn over `frames` frames)
//   input     the picture's file name, or null for the command's embedded page
//   next      the turn's NEXT: { colour } or { file }
//   under     the colour a still is laid over
//   controls  the controls changed from their defaults, in the command's flags and spellings
//   corner    the turn's --corner
//   width, height  the picture's size; defaults  each control's default as the command spells it

/// A word for a POSIX shell: as it is when it holds nothing the shell reads (a '#' only after the
/// first character, where it starts no comment), else in single quotes.
export function shellWord(text) {
  const s = String(text);
  return /^[A-Za-z0-9_%+,./:=@-][A-Za-z0-9_%+,./:=@#-]*$/.test(s) ? s : `'${s.replaceAll("'", "'\\''")}'`;
}

const controlFlagsOf = (setting, skip = []) =>
  Object.entries(setting.controls).filter(([flag]) => !skip.includes(flag)).flatMap(([flag, value]) => [`--${flag}`, value]);

// A turn keys these three itself.
export const turnKeys = ['controls', 'fold-position', 'fold-direction'];

/// The `leafwright` command that writes what the page shows.
export function leafwrightCommand(setting) {
  const words = ['leafwright'];
  if (setting.view === 'turn') {
    const next = setting.next.file ?? setting.next.colour;
    words.push('turn', setting.input ?? 'page:', next, '-o', 'turn-####.png', '--frames', `1-${setting.frames}`);
    if (setting.corner !== 'bottom-right') words.push('--corner', setting.corner);
    words.push(...controlFlagsOf(setting, turnKeys));
  } else {
    words.push('render');
    if (setting.input) words.push(setting.input);
    words.push('-o', 'page.png', ...controlFlagsOf(setting), '--under', setting.under);
  }
  return words.map(shellWord).join(' ');
}

/// The file of the frame shown: a turn writes one file a frame.
export function shownFile(setting) {
  return setting.view === 'turn' ? `turn-${String(setting.frame).padStart(4, '0')}.png` : 'page.png';
}

// A control's value as shown, else its default.
const valueOf = (setting, flag) => setting.controls[flag] ?? setting.defaults[flag];

// Degrees to frei0r's 0 to 1 for a whole turn.
const turnFraction = (degrees) => (((Number(degrees) % 360) + 360) % 360) / 360;

/// "X,Y" or "X%,Y%" in layer pixels.
export function pointOf(text, width, height) {
  const [x, y] = text.split(',').map((s) => s.trim());
  const percent = x.endsWith('%');
  return percent ? [(parseFloat(x) * width) / 100, (parseFloat(y) * height) / 100] : [Number(x), Number(y)];
}

const cornerValues = { 'top-left': 0, 'top-right': 0.25, 'bottom-left': 0.5, 'bottom-right': 0.75 };
const renderValues = { 'front-and-back': 0, back: 0.5, front: 1 };

// Where a corner's point lies along the turn's path, 0 to 1: the corner turned to the point.
function progressToward(setting, corner, [px, py]) {
  const right = corner.endsWith('right');
  const bottom = corner.startsWith('bottom');
  const kx = right ? setting.width : 0;
  const ky = bottom ? setting.height : 0;
  const ux = setting.width - 2 * kx;
  const uy = setting.height - 2 * ky;
  const diagonal = Math.hypot(ux, uy);
  const radius = Number(valueOf(setting, 'fold-radius'));
  // The path's far end, as the turn keys it: the curl a pixel past the opposite corner.
  const halfWrap = radius * Math.PI;
  let s = 2 * (diagonal + radius + 1) - halfWrap;
  if (s < halfWrap) s = diagonal + radius + 1;
  const along = ((px - kx) * ux + (py - ky) * uy) / diagonal;
  return Math.min(1, Math.max(0, (along + 1) / (s + 1)));
}

/// The frei0r parameters, in index order, for the transition ('turn') or the filter ('curl') on a
/// frame `frameWidth` wide (the picture, or the picture padded), and whether they give exactly the
/// frame shown.
export function frei0rParameters(setting, plugin, frameWidth = setting.width) {
  const mode = valueOf(setting, 'controls');
  const free = setting.view === 'still' && mode === 'classic-ui';
  const corner = setting.view === 'turn' ? setting.corner : mode;
  const point = pointOf(valueOf(setting, 'fold-position'), setting.width, setting.height);
  let progress = 0;
  let exact = true;
  if (setting.view === 'turn') {
    progress = (setting.frame - 1) / (setting.frames - 1);
  } else if (!free) {
    // A still corner: the filter puts a corner's fold on the turn's path only.
    progress = progressToward(setting, corner, point);
    exact = false;
  }
  const back = valueOf(setting, 'back-page');
  const values = [
    progress,
    free ? 1 : cornerValues[corner],
    turnFraction(valueOf(setting, 'fold-direction')),
    (point[0] / frameWidth + 1) / 3,
    (point[1] / setting.height + 1) / 3,
    Number(valueOf(setting, 'fold-radius')) / setting.height,
    turnFraction(valueOf(setting, 'light-direction')),
    renderValues[valueOf(setting, 'render')],
    Number(valueOf(setting, 'back-opacity')) / 100,
    valueOf(setting, 'paper-color').toUpperCase(),
    back === 'none' ? 1 : 0,
  ];
  // The filter reads its direction as 0 to 360 degrees, and the effect's sine of -30 degrees is
  // not quite its sine of 330: a few pixels along the fold differ.
  const direction = Number(valueOf(setting, 'fold-direction'));
  if (free && !(direction >= 0 && direction < 360)) exact = false;
  // A back page picture of its own is no frei0r parameter.
  if (back !== 'none' && back !== 'self') exact = false;
  if (plugin === 'turn' && setting.view !== 'turn') exact = false;
  // A corner of a padded frame is not the picture's corner.
  if (frameWidth !== setting.width && !free) exact = false;
  return { values, exact };
}

// The shortest spelling that reads back as the same double.
const number = (v) => String(v);

/// melt's transition between the picture and NEXT over the turn's frames, with the shown settings.
export function meltCommand(setting) {
  const { values } = frei0rParameters({ ...setting, view: 'turn', frame: 1 }, 'turn');
  const params = values.map((v, i) => (i === 0 ? '0=0=0;-1=1' : `${i}=${number(v)}`));
  const a = setting.input ?? 'a.png';
  const b = setting.next.file ?? `colour:${setting.next.colour}`;
  const n = setting.frames;
  return ['melt', a, `out=${2 * n - 1}`, b, `out=${2 * n - 1}`, '-mix', String(n), '-mixer', 'frei0r.leafwright_turn',
    ...params, '-consumer', 'avformat:turn-%04d.png', 'vcodec=png', 'real_time=-1'].map(shellWord).join(' ');
}

/// ffmpeg's filter for the curl at the shown settings; a width that is no multiple of 16 is padded
/// for ffmpeg's padded rows and cut back after.
export function ffmpegFilter(setting) {
  const padded = Math.ceil(setting.width / 16) * 16;
  const { values, exact } = frei0rParameters(setting, 'curl', padded);
  const curl = `frei0r=filter_name=leafwright_curl:filter_params=${values.map(number).join('|')}`;
  const filter = padded === setting.width
    ? `format=rgba,${curl}`
    : `format=rgba,pad=ceil(iw/16)*16:ih:color=black@0,${curl},crop=${setting.width}:ih:0:0`;
  return { filter, exact };
}
