// The demo's book, made at build time from generated pages: a small catalogue of twelve A5 pages
// (420 x 595 points), each with a heading, a coloured plate and lines of text.
//   node web/demo-book.mjs OUT.pdf
import fs from 'node:fs';
import { pdfOf } from './pdfbook.mjs';

const kWidth = 420;
const kHeight = 595;
const kPages = 12;
const words = ('paper fold leaf spine corner light margin plate ink press binding cover sheet turn hand ' +
  'reader shelf chapter index quire gathering folio recto verso').split(' ');

function page(n) {
  const hue = (n * 47) % 360;
  const rgb = (l) => {
    // A colour of this page's hue at lightness l (0 to 1), from the hue's three channels.
    const c = (k) => {
      const t = (k + hue / 30) % 12;
      return Math.round(255 * (l - 0.35 * Math.max(-1, Math.min(t - 3, 9 - t, 1))));
    };
    return [c(0), c(8), c(4)].map((v) => Math.max(0, Math.min(255, v)));
  };
  const boxes = [
    { x: 0, y: 0, w: kWidth, h: kHeight, color: [250, 247, 240] },
    { x: 36, y: 110, w: kWidth - 72, h: 200, color: rgb(0.55) },
    { x: 56, y: 130, w: 120, h: 160, color: rgb(0.8) },
    { x: 36, y: 60, w: kWidth - 72, h: 2, color: [60, 60, 60] },
  ];
  const texts = [
    { x: 36, y: 50, size: 22, text: n === 1 ? 'Leafwright: a catalogue' : n === kPages ? 'The back cover' : `Chapter ${n - 1}` },
    { x: 196, y: 160, size: 14, text: `Plate ${n}`, color: [255, 255, 255] },
  ];
  for (let line = 0; line < 14; ++line) {
    const text = Array.from({ length: 9 }, (_, i) => words[(n * 7 + line * 5 + i * 3) % words.length]).join(' ');
    texts.push({ x: 36, y: 345 + line * 15, size: 11, text });
  }
  texts.push({ x: kWidth / 2 - 10, y: kHeight - 24, size: 10, text: String(n) });
  return { width: kWidth, height: kHeight, boxes, texts };
}

fs.writeFileSync(process.argv[2], pdfOf(Array.from({ length: kPages }, (_, i) => page(i + 1))));
