#!/usr/bin/env node
// Writes bytes a movie carries, as swf-parser reads them, to standard output:
//   data.mjs MOVIE.swf symbol NAME   the DefineBinaryData bound to class NAME
//   data.mjs MOVIE.swf action        the first DoAction's action records
// Exit 1 when the movie has no such data, 2 when the parser throws.
import fs from 'node:fs';
import {createRequire} from 'node:module';
import path from 'node:path';

const [file, kind, name] = process.argv.slice(2);
const modules = process.env.SWFCHECK_MODULES ||
    path.join(path.dirname(new URL(import.meta.url).pathname), 'node_modules');
const require = createRequire(path.join(modules, 'x.js'));
const parser = await import(require.resolve('swf-parser'));
const {TagType} = await import(require.resolve('swf-types'));
let movie;
try {
  movie = parser.parseSwf(new Uint8Array(fs.readFileSync(file)));
} catch (e) {
  console.error(`swf-parser: ${e.message}`);
  process.exit(2);
}
let bytes = null;
if (kind === 'action') {
  const tag = movie.tags.find((t) => TagType[t.type] === 'DoAction');
  bytes = tag ? tag.actions : null;
} else if (kind === 'symbol') {
  const ids = movie.tags.filter((t) => TagType[t.type] === 'SymbolClass')
                  .flatMap((t) => t.symbols)
                  .filter((s) => s.name === name)
                  .map((s) => s.id);
  const tag = movie.tags.find((t) => TagType[t.type] === 'DefineBinaryData' && ids.includes(t.id));
  bytes = tag ? tag.data : null;
}
if (!bytes) {
  console.error(`no ${kind} ${name || ''} in ${file}`);
  process.exit(1);
}
process.stdout.write(Buffer.from(bytes));
