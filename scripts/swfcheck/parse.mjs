#!/usr/bin/env node
// Reads a SWF movie with the independent parser swf-parser and checks its
// structure: every tag parsed, character ids unique, each character defined
// before its first use, only control tags inside sprites, the frame count,
// SymbolClass names unique. Prints JSON (default) or, with --summary, one
// line a tag for a test to read:
//   header <signature> <version> <xmin> <xmax> <ymin> <ymax> <rate> <frames> <length-ok>
//   tag <depth> <TagType> [id=N] [ref=N,...] [extra]
//   symbol <id> <name>
//   problem <text>
// Usage: parse.mjs [--summary] MOVIE.swf   (NODE_PATH names the node_modules)
import fs from "node:fs";
import zlib from "node:zlib";
import { createRequire } from "node:module";
import path from "node:path";

const args = process.argv.slice(2);
const summary = args[0] === "--summary";
const file = summary ? args[1] : args[0];
const modules = process.env.SWFCHECK_MODULES || path.join(path.dirname(new URL(import.meta.url).pathname), "node_modules");
const require = createRequire(path.join(modules, "x.js"));
const parser = await import(require.resolve("swf-parser"));
const { TagType } = await import(require.resolve("swf-types"));

const bytes = new Uint8Array(fs.readFileSync(file));
const signature = String.fromCharCode(bytes[0], bytes[1], bytes[2]);
const declared = bytes[4] | (bytes[5] << 8) | (bytes[6] << 16) | (bytes[7] * 2 ** 24);
let actual = bytes.length;
if (signature === "CWS") actual = 8 + zlib.inflateSync(bytes.subarray(8)).length;
let movie;
try {
  movie = parser.parseSwf(bytes);
} catch (e) {
  console.error(`swf-parser: ${e.message}`);
  process.exit(2);
}

const problems = [];
const defined = new Set();
const lines = [];
const symbols = [];
const spriteTags = new Set(["PlaceObject", "RemoveObject", "ShowFrame", "DoAction", "StartSound",
  "FrameLabel", "SoundStreamHead", "SoundStreamBlock"]);
const refKeys = new Set(["characterId", "bitmapId", "fontId", "soundId", "spriteId"]);

function refsOf(value, out) {
  if (value === null || typeof value !== "object" || ArrayBuffer.isView(value)) return out;
  if (Array.isArray(value)) { for (const v of value) refsOf(v, out); return out; }
  for (const [k, v] of Object.entries(value)) {
    if (k === "tags") continue;  // a sprite's own tags are walked as tags
    if (refKeys.has(k) && typeof v === "number") out.push(v);
    else refsOf(v, out);
  }
  return out;
}

function walk(tags, depth) {
  let frames = 0;
  for (const tag of tags) {
    const name = TagType[tag.type];
    const parts = [`tag ${depth} ${name}`];
    if (name === "Raw" || name === "RawBody") problems.push(`tag not understood at depth ${depth}`);
    if (depth > 0 && !spriteTags.has(name)) problems.push(`${name} inside a sprite`);
    let refs = refsOf(tag, []);
    if (name === "SymbolClass" || name === "ExportAssets") {
      const list = tag.symbols || tag.assets;
      refs = list.map((s) => s.id).filter((id) => id !== 0);
      const seen = new Set();
      for (const s of list) {
        if (name === "SymbolClass") {
          if (seen.has(s.name)) problems.push(`symbol class name twice: ${s.name}`);
          seen.add(s.name);
          symbols.push(`symbol ${s.id} ${s.name}`);
        }
      }
    }
    for (const r of refs) {
      if (!defined.has(r)) problems.push(`${name} uses character ${r} before it is defined`);
    }
    if (refs.length) parts.push(`ref=${refs.join(",")}`);
    if (name === "PlaceObject") {
      parts.push(`depth=${tag.depth}`);
      if (tag.clipDepth !== undefined) parts.push(`clip=${tag.clipDepth}`);
      if (tag.blendMode !== undefined) parts.push(`blend=${tag.blendMode}`);
      if (tag.name !== undefined) parts.push(`name=${tag.name}`);
    }
    if (name === "DefineBitmap") parts.push(`media=${tag.mediaType}`, `size=${tag.width}x${tag.height}`);
    if (name === "DefineSound") parts.push(`format=${tag.format}`, `rate=${tag.soundRate}`, `samples=${tag.sampleCount}`);
    if (name === "DefineFont") parts.push(`glyphs=${(tag.glyphs || []).length}`);
    if (name === "FileAttributes") parts.push(`as3=${tag.useAs3}`, `network=${tag.useNetwork}`);
    if (tag.id !== undefined) {
      if (defined.has(tag.id)) problems.push(`character ${tag.id} defined twice`);
      parts.splice(1, 0, `id=${tag.id}`);
    }
    lines.push(parts.join(" "));
    if (name === "DefineSprite") {
      const inner = walk(tag.tags, depth + 1);
      if (inner !== Math.max(1, tag.frameCount) && inner !== tag.frameCount) {
        problems.push(`sprite ${tag.id} declares ${tag.frameCount} frames and shows ${inner}`);
      }
    }
    if (tag.id !== undefined) defined.add(tag.id);
    if (name === "ShowFrame") frames++;
  }
  return frames;
}

const shown = walk(movie.tags, 0);
const h = movie.header;
if (shown !== h.frameCount) problems.push(`header declares ${h.frameCount} frames and the movie shows ${shown}`);
if (declared !== actual) problems.push(`header declares ${declared} bytes, movie has ${actual}`);
if (movie.tags.length === 0 || TagType[movie.tags[0].type] !== "FileAttributes") {
  problems.push("FileAttributes is not the first tag");
}
const f = h.frameSize;
const head = `header ${signature} ${h.swfVersion} ${f.xMin} ${f.xMax} ${f.yMin} ${f.yMax} ${h.frameRate.epsilons / 256} ${h.frameCount}`;
if (summary) {
  console.log([head, ...lines, ...symbols, ...problems.map((p) => `problem ${p}`)].join("\n"));
} else {
  const replacer = (k, v) => (ArrayBuffer.isView(v) ? { bytes: v.length } : typeof v === "bigint" ? v.toString() : v);
  console.log(JSON.stringify({ signature, header: h, problems, tags: movie.tags.map((t) => ({ ...t, type: TagType[t.type] })) }, replacer, 1));
}
