// Reads an X11 PCF bitmap font in code page 437 order into the 256 glyphs of an
// 8 x 16 text screen: 16 bytes a glyph, one a row, the leftmost pixel in bit 7.
import { gunzipSync } from 'node:zlib';

export const CELL_WIDTH = 8;
export const CELL_HEIGHT = 16;

const PCF_MAGIC = 0x70636601; // "\1fcp"
const PCF_ACCELERATORS = 1 << 1;
const PCF_METRICS = 1 << 2;
const PCF_BITMAPS = 1 << 3;
const PCF_BDF_ENCODINGS = 1 << 5;
const PCF_BDF_ACCELERATORS = 1 << 8;
const PCF_BYTE_MSB = 1 << 2;
const PCF_BIT_MSB = 1 << 3;
const PCF_COMPRESSED_METRICS = 0x100;
const NO_GLYPH = 0xffff;

// The glyphs Terminus Font lacks, drawn here: 0x07 the bullet, 0x0E the two
// beamed notes.
const OWN_GLYPHS = {
  0x07: [0, 0, 0, 0, 0, 0, 0x18, 0x3c, 0x3c, 0x18, 0, 0, 0, 0, 0, 0],
  0x0e: [0, 0, 0x7f, 0x63, 0x7f, 0x63, 0x63, 0x63, 0x63, 0x67, 0xe7, 0xe6, 0xc0, 0, 0, 0],
};

class reader {
  constructor(bytes) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }
  // Every table starts with its format, always least significant byte first.
  format(at) { return this.view.getUint32(at, true); }
  i16(at, format) { return this.view.getInt16(at, !(format & PCF_BYTE_MSB)); }
  u16(at, format) { return this.view.getUint16(at, !(format & PCF_BYTE_MSB)); }
  i32(at, format) { return this.view.getInt32(at, !(format & PCF_BYTE_MSB)); }
  u8(at) { return this.view.getUint8(at); }
}

function tables(r) {
  if (r.view.getUint32(0, true) !== PCF_MAGIC) throw new Error('not a PCF font');
  const count = r.view.getUint32(4, true);
  const found = new Map();
  for (let i = 0; i < count; i++) {
    const at = 8 + i * 16;
    found.set(r.view.getUint32(at, true), r.view.getUint32(at + 12, true));
  }
  const need = (type) => {
    if (!found.has(type)) throw new Error(`PCF font without table ${type}`);
    return found.get(type);
  };
  return { need, has: (type) => found.has(type) };
}

function metrics(r, at) {
  const format = r.format(at);
  const out = [];
  if (format & PCF_COMPRESSED_METRICS) {
    const n = r.u16(at + 4, format);
    for (let i = 0; i < n; i++) {
      const m = at + 6 + i * 5;
      out.push({ left: r.u8(m) - 0x80, right: r.u8(m + 1) - 0x80, ascent: r.u8(m + 3) - 0x80,
                 descent: r.u8(m + 4) - 0x80 });
    }
  } else {
    const n = r.i32(at + 4, format);
    for (let i = 0; i < n; i++) {
      const m = at + 8 + i * 12;
      out.push({ left: r.i16(m, format), right: r.i16(m + 2, format), ascent: r.i16(m + 6, format),
                 descent: r.i16(m + 8, format) });
    }
  }
  return out;
}

function encodings(r, at) {
  const format = r.format(at);
  const min2 = r.i16(at + 4, format), max2 = r.i16(at + 6, format);
  const min1 = r.i16(at + 8, format), max1 = r.i16(at + 10, format);
  const glyphOf = new Map();
  const per = max2 - min2 + 1;
  for (let b1 = min1; b1 <= max1; b1++) {
    for (let b2 = min2; b2 <= max2; b2++) {
      const index = r.u16(at + 14 + 2 * ((b1 - min1) * per + (b2 - min2)), format);
      if (index !== NO_GLYPH) glyphOf.set((b1 << 8) | b2, index);
    }
  }
  return glyphOf;
}

function fontAscent(r, t, glyphMetrics) {
  const type = t.has(PCF_BDF_ACCELERATORS) ? PCF_BDF_ACCELERATORS : t.has(PCF_ACCELERATORS) ? PCF_ACCELERATORS : 0;
  if (type === 0) return Math.max(...glyphMetrics.map((m) => m.ascent));
  const at = t.need(type);
  return r.i32(at + 12, r.format(at));
}

// One pixel of glyph data: rows padded to the table's glyph pad, bits and bytes in
// the table's order.
function pixelReader(r, at) {
  const format = r.format(at);
  const count = r.i32(at + 4, format);
  const offsets = [];
  for (let i = 0; i < count; i++) offsets.push(r.i32(at + 8 + 4 * i, format));
  const data = at + 8 + 4 * count + 16;
  const pad = 1 << (format & 3);
  const unit = 1 << ((format >> 4) & 3);
  return (glyph, width, x, y) => {
    const stride = Math.ceil(Math.ceil(width / 8) / pad) * pad;
    let byte = (x >> 3);
    if (!(format & PCF_BYTE_MSB) !== !(format & PCF_BIT_MSB) && unit > 1) {
      byte = (byte & ~(unit - 1)) | (unit - 1 - (byte & (unit - 1)));
    }
    const b = r.u8(data + offsets[glyph] + y * stride + byte);
    const bit = format & PCF_BIT_MSB ? 7 - (x & 7) : x & 7;
    return (b >> bit) & 1;
  };
}

// The 4096 bytes of the screen font, from the bytes of a PCF font (gzipped or not).
export function screenFont(file) {
  const bytes = file[0] === 0x1f && file[1] === 0x8b ? gunzipSync(file) : file;
  const r = new reader(bytes);
  const t = tables(r);
  const glyphMetrics = metrics(r, t.need(PCF_METRICS));
  const glyphOf = encodings(r, t.need(PCF_BDF_ENCODINGS));
  const pixel = pixelReader(r, t.need(PCF_BITMAPS));
  const ascent = fontAscent(r, t, glyphMetrics);
  const font = new Uint8Array(256 * CELL_HEIGHT);
  for (let ch = 0; ch < 256; ch++) {
    if (OWN_GLYPHS[ch]) {
      font.set(OWN_GLYPHS[ch], ch * CELL_HEIGHT);
      continue;
    }
    const glyph = glyphOf.get(ch);
    if (glyph === undefined) {
      if (ch === 0 || ch === 0x20 || ch === 0xff) continue; // blanks
      throw new Error(`the font has no glyph for 0x${ch.toString(16)}`);
    }
    const m = glyphMetrics[glyph];
    const width = m.right - m.left;
    for (let y = 0; y < m.ascent + m.descent; y++) {
      const row = ascent - m.ascent + y;
      if (row < 0 || row >= CELL_HEIGHT) continue;
      let bits = 0;
      for (let x = 0; x < width; x++) {
        const col = m.left + x;
        if (col >= 0 && col < CELL_WIDTH && pixel(glyph, width, x, y)) bits |= 0x80 >> col;
      }
      font[ch * CELL_HEIGHT + row] = bits;
    }
  }
  return font;
}
