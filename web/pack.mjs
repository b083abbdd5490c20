// SPDX-License-Identifier: MIT
// Makes the page's folder from the module the build has linked (tovalin.js, tovalin.wasm) and
// the page's sources:
// - each asset's address in the page carries the first hex digits of its content's SHA-256
//   (`xterm.js?v=0123456789`), so that a server may let browsers keep it for a year, while the
//   page itself (and the service worker, and the manifest) is asked for again each visit;
// - the service worker gets the list of those addresses and a cache name made from them, so a
//   new version of any file is a new cache;
// - xterm.js loses its reference to a source map that is not shipped;
// - every text and the module are also written compressed, once, here: NAME.gz (gzip) and,
//   where this Node has brotli, NAME.br, which the server sends as they are;
// - the licences of the game and of xterm.js go beside them;
// - page-files.txt names every file of the page, one a line: what the server serves and the
//   release's web zip holds, and nothing else of the build folder.
//   node pack.mjs SOURCE_DIR BUILD_DIR
import { createHash } from 'node:crypto';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import zlib from 'node:zlib';

const [source, build] = process.argv.slice(2);
const modules = join(source, 'web', 'node_modules', '@xterm');
const stripSourceMap = (text) => text.replace(/\n\/\/# sourceMappingURL=\S*\s*$/, '\n');

// The page's assets by the name the page asks for: where each comes from, and how it is changed.
const assets = [
  ['xterm.js', join(modules, 'xterm', 'lib', 'xterm.js'), stripSourceMap],
  ['addon-webgl.js', join(modules, 'addon-webgl', 'lib', 'addon-webgl.js'), stripSourceMap],
  ['xterm.css', join(modules, 'xterm', 'css', 'xterm.css')],
  ['tovalin.js', join(build, 'tovalin.js')],
  ['tovalin.wasm', join(build, 'tovalin.wasm')],
  ['tovalin.svg', join(source, 'packaging', 'tovalin.svg')],
];

const written = [];
const write = (name, data) => {
  writeFileSync(join(build, name), data);
  written.push(name);
};
const hash = (data) => createHash('sha256').update(data).digest('hex');

const versioned = new Map();
for (const [name, from, change] of assets) {
  let data = readFileSync(from);
  if (change) data = Buffer.from(change(data.toString('utf8')));
  if (join(build, name) !== from || change) write(name, data);
  else written.push(name);
  versioned.set(name, `${name}?v=${hash(data).slice(0, 10)}`);
}

// Every quoted mention of an asset's name in a text becomes its versioned address.
const withVersions = (text) => text.replace(/(["'])([\w.-]+)\1/g, (whole, quote, name) =>
  versioned.has(name) ? `${quote}${versioned.get(name)}${quote}` : whole);

write('index.html', withVersions(readFileSync(join(source, 'web', 'index.html'), 'utf8')));
write('manifest.json',
      withVersions(readFileSync(join(source, 'web', 'manifest.json'), 'utf8')));
const files = ['./', 'manifest.json', ...versioned.values()];
const version = `tovalin-${hash(files.join('\n') + readFileSync(join(build, 'index.html'))).slice(0, 12)}`;
write('sw.js', `// SPDX-License-Identifier: MIT\n` +
               `const version = ${JSON.stringify(version)};\n` +
               `const files = ${JSON.stringify(files)};\n` +
               readFileSync(join(source, 'web', 'sw.js'), 'utf8').replace(/^\/\/ SPDX.*\n/, ''));

for (const name of written) {
  const data = readFileSync(join(build, name));
  writeFileSync(join(build, `${name}.gz`), zlib.gzipSync(data, { level: 9 }));
  if (zlib.brotliCompressSync) {
    writeFileSync(join(build, `${name}.br`), zlib.brotliCompressSync(data, {
      params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 11,
                [zlib.constants.BROTLI_PARAM_SIZE_HINT]: data.length },
    }));
  }
}
const shipped = [];
for (const name of written) {
  shipped.push(name, `${name}.gz`);
  if (zlib.brotliCompressSync) shipped.push(`${name}.br`);
}
for (const [name, from] of [['LICENSE', join(source, 'LICENSE')],
                            ['xterm.js-LICENSE', join(modules, 'xterm', 'LICENSE')]]) {
  writeFileSync(join(build, name), readFileSync(from));
  shipped.push(name);
}
writeFileSync(join(build, 'page-files.txt'), shipped.join('\n') + '\n');
console.log(`web page: ${written.length} files, cache ${version}`);
