#!/usr/bin/env node
// Compares two PNG images of one size: the share of pixels whose colour
// differs by more than CHANNEL in some channel must stay under FRACTION.
// Usage: compare.mjs A.png B.png [FRACTION=0.02] [CHANNEL=64] [DIFF.png]
// Prints "differing=<share> mean=<mean channel difference>"; exit 0 when
// within the tolerance, 1 when not, 2 when an image cannot be read.
import fs from "node:fs";
import zlib from "node:zlib";

function readPng(file) {
  const b = fs.readFileSync(file);
  if (b.readUInt32BE(0) !== 0x89504e47) throw new Error(`${file}: not a PNG`);
  let p = 8, width = 0, height = 0, depth = 0, type = 0, interlace = 0;
  const idat = [];
  let palette = null;
  while (p < b.length) {
    const len = b.readUInt32BE(p), kind = b.toString("latin1", p + 4, p + 8), body = b.subarray(p + 8, p + 8 + len);
    if (kind === "IHDR") {
      width = body.readUInt32BE(0); height = body.readUInt32BE(4);
      depth = body[8]; type = body[9]; interlace = body[12];
    } else if (kind === "PLTE") palette = body;
    else if (kind === "IDAT") idat.push(body);
    else if (kind === "IEND") break;
    p += 12 + len;
  }
  if (depth !== 8 || interlace) throw new Error(`${file}: only 8-bit non-interlaced PNGs are read`);
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[type];
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * channels;
  const px = Buffer.alloc(width * height * 4);
  let prev = Buffer.alloc(stride);
  for (let y = 0; y < height; y++) {
    const f = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? line[i - channels] : 0, up = prev[i], c = i >= channels ? prev[i - channels] : 0;
      let v = line[i];
      if (f === 1) v += a;
      else if (f === 2) v += up;
      else if (f === 3) v += (a + up) >> 1;
      else if (f === 4) {
        const pp = a + up - c, pa = Math.abs(pp - a), pb = Math.abs(pp - up), pc = Math.abs(pp - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? up : c;
      }
      line[i] = v & 255;
    }
    for (let x = 0; x < width; x++) {
      const s = line.subarray(x * channels, (x + 1) * channels), o = (y * width + x) * 4;
      let rgba;
      if (type === 0) rgba = [s[0], s[0], s[0], 255];
      else if (type === 2) rgba = [s[0], s[1], s[2], 255];
      else if (type === 3) rgba = [palette[s[0] * 3], palette[s[0] * 3 + 1], palette[s[0] * 3 + 2], 255];
      else if (type === 4) rgba = [s[0], s[0], s[0], s[1]];
      else rgba = [s[0], s[1], s[2], s[3]];
      // Composited on white, as both sides are shown.
      const al = rgba[3] / 255;
      for (let k = 0; k < 3; k++) px[o + k] = Math.round(rgba[k] * al + 255 * (1 - al));
      px[o + 3] = 255;
    }
    prev = line;
  }
  return { width, height, px };
}

function writePng(file, { width, height, px }) {
  const rows = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) for (let x = 0; x < width; x++) for (let k = 0; k < 3; k++) rows[y * (width * 3 + 1) + 1 + x * 3 + k] = px[(y * width + x) * 4 + k];
  const chunk = (kind, body) => {
    const head = Buffer.alloc(8); head.writeUInt32BE(body.length, 0); head.write(kind, 4, "latin1");
    const crc = Buffer.alloc(4); crc.writeUInt32BE(zlib.crc32 ? zlib.crc32(Buffer.concat([Buffer.from(kind, "latin1"), body])) >>> 0 : 0, 0);
    return Buffer.concat([head, body, crc]);
  };
  const ihdr = Buffer.alloc(13); ihdr.writeUInt32BE(width, 0); ihdr.writeUInt32BE(height, 4); ihdr[8] = 8; ihdr[9] = 2;
  fs.writeFileSync(file, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 13, 10, 26, 10]), chunk("IHDR", ihdr), chunk("IDAT", zlib.deflateSync(rows)), chunk("IEND", Buffer.alloc(0))]));
}

const [fa, fb, fracArg, chanArg, diffOut] = process.argv.slice(2);
let a, b;
try {
  a = readPng(fa);
  b = readPng(fb);
} catch (e) {
  console.error(`compare: ${e.message}`);
  process.exit(2);
}
if (a.width !== b.width || a.height !== b.height) {
  console.error(`compare: sizes differ: ${a.width}x${a.height} and ${b.width}x${b.height}`);
  process.exit(1);
}
const fraction = Number(fracArg || 0.02), channel = Number(chanArg || 64);
let differing = 0, total = 0;
const diff = { width: a.width, height: a.height, px: Buffer.alloc(a.px.length) };
for (let i = 0; i < a.px.length; i += 4) {
  let worst = 0;
  for (let k = 0; k < 3; k++) {
    const d = Math.abs(a.px[i + k] - b.px[i + k]);
    total += d;
    worst = Math.max(worst, d);
  }
  if (worst > channel) differing++;
  const v = worst > channel ? 0 : 255;
  diff.px[i] = 255; diff.px[i + 1] = v; diff.px[i + 2] = v; diff.px[i + 3] = 255;
}
const pixels = a.width * a.height;
const share = differing / pixels;
console.log(`differing=${share.toFixed(5)} mean=${(total / pixels / 3).toFixed(3)}`);
if (diffOut) writePng(diffOut, diff);
process.exit(share <= fraction ? 0 : 1);
