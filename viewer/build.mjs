// Bundles the page for the viewer's server: node build.mjs OUT_DIR NODE_MODULES_DIR
// writes OUT_DIR/index.html, OUT_DIR/viewer.js and OUT_DIR/viewer.css, minified and
// self-contained (three.js included), so that the page needs no network.
import { copyFile, mkdir } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const [outDir, nodeModules] = process.argv.slice(2);
if (!outDir || !nodeModules) {
  console.error('usage: node build.mjs OUT_DIR NODE_MODULES_DIR');
  process.exit(2);
}
const here = path.dirname(fileURLToPath(import.meta.url));
const esbuild = createRequire(path.resolve(nodeModules, 'noop.js'))('esbuild');

await mkdir(outDir, { recursive: true });
await esbuild.build({
  entryPoints: [path.join(here, 'page', 'main.js')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: ['es2020'],
  nodePaths: [nodeModules],
  outfile: path.join(outDir, 'viewer.js'),
  legalComments: 'eof',
  logLevel: 'warning',
});
await esbuild.build({
  entryPoints: [path.join(here, 'page', 'viewer.css')],
  bundle: true,
  minify: true,
  outfile: path.join(outDir, 'viewer.css'),
  logLevel: 'warning',
});
await copyFile(path.join(here, 'page', 'index.html'), path.join(outDir, 'index.html'));
