// A PDF written from nothing: pages of filled rectangles and lines of Helvetica, enough for the demo
// book made at build time and the tests' books made at test time, with no file from elsewhere.
//
//   pdfOf([{ width: 420, height: 595, boxes: [{ x, y, w, h, color: [r, g, b] }], texts: [{ x, y, size, text, color }] }])
//
// Sizes are in points, from the page's top left; colours are 0 to 255 a channel, written as k/255 so
// that every renderer fills the very byte given. A box on whole points at 72 dpi covers whole pixels.

const number = (v) => (Number.isInteger(v) ? String(v) : v.toFixed(6).replace(/0+$/, ''));
const colour = ([r, g, b]) => [r, g, b].map((c) => number(c / 255)).join(' ');
// The text of a PDF string: its three special characters escaped, anything outside Latin-1 dropped.
const pdfString = (text) => `(${text.replace(/[^\x20-\xff]/g, '').replace(/[\\()]/g, (c) => `\\${c}`)})`;

function contentOf(page) {
  const ops = [];
  for (const b of page.boxes ?? []) {
    ops.push(`${colour(b.color)} rg ${number(b.x)} ${number(page.height - b.y - b.h)} ${number(b.w)} ${number(b.h)} re f`);
  }
  for (const t of page.texts ?? []) {
    ops.push(`BT ${colour(t.color ?? [0, 0, 0])} rg /F1 ${number(t.size)} Tf ${number(t.x)} ${number(page.height - t.y)} Td ` +
      `${pdfString(t.text)} Tj ET`);
  }
  return ops.join('\n');
}

/// The bytes of a PDF holding `pages`, in order.
export function pdfOf(pages) {
  const objects = []; // object n is objects[n - 1]
  const add = (body) => objects.push(body) && objects.length;
  const catalog = add(null);
  const tree = add(null);
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  const kids = [];
  for (const page of pages) {
    const content = contentOf(page);
    const stream = add(`<< /Length ${Buffer.byteLength(content, 'latin1')} >>\nstream\n${content}\nendstream`);
    kids.push(add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 ${number(page.width)} ${number(page.height)}] ` +
      `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${stream} 0 R >>`));
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  objects[tree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;

  let text = '%PDF-1.4\n';
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(Buffer.byteLength(text, 'latin1'));
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = Buffer.byteLength(text, 'latin1');
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) text += `${String(o).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return new Uint8Array(Buffer.from(text, 'latin1'));
}

/// A page of blocks for an exact comparison: a ground, a grid of coloured cells and bands on whole
/// points, different for each `seed`, and no text (whose smoothing differs between renderers).
export function blockPage(width, height, seed) {
  const boxes = [{ x: 0, y: 0, w: width, h: height, color: [240 - seed * 7, 236, 224 + (seed % 3) * 9] }];
  const cell = 10 + (seed % 4) * 3;
  for (let y = 0, row = 0; y + cell <= height; y += cell + 2, ++row) {
    for (let x = 0, col = 0; x + cell <= width; x += cell + 2, ++col) {
      if ((row + col + seed) % 3 === 0) continue;
      boxes.push({ x, y, w: cell, h: cell, color: [(col * 37 + seed * 61) & 255, (row * 53 + seed * 17) & 255, (col * row * 11 + seed * 29) & 255] });
    }
  }
  boxes.push({ x: 0, y: Math.floor(height / 3), w: width, h: 6 + seed, color: [20 + seed * 20, 30, 90] });
  return { width, height, boxes };
}
