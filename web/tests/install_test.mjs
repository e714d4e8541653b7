// The package's build folder installs into an empty project with npm, offline, and its two
// entry points load from there by name, as a user's code would import them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

const packageDir = path.resolve(process.env.HDRI_LIGHTS_PACKAGE ?? 'build/web/hdri-lights');

test('npm install of the build folder into an empty project, and npm pack of it', () => {
  const project = mkdtempSync(path.join(tmpdir(), 'hdri-lights-install-'));
  try {
    writeFileSync(path.join(project, 'package.json'), '{ "name": "empty", "private": true, "type": "module" }\n');
    const npm = (...args) => execFileSync('npm', [...args, '--offline', '--no-audit', '--no-fund',
      '--loglevel=error'], { cwd: project, encoding: 'utf8' });
    npm('install', packageDir);
    writeFileSync(path.join(project, 'use.mjs'), `
      import { createExtractor } from 'hdri-lights';
      import { hdriLights, directionalLights } from 'hdri-lights/three';
      const extractor = await createExtractor();
      const pixels = new Float32Array(64 * 32 * 3).fill(0.5);
      pixels.fill(50, (10 * 64 + 20) * 3, (10 * 64 + 24) * 3);
      const { lights } = extractor.extract(pixels, 64, 32, 3, { lights: 1 });
      console.log(JSON.stringify({ lights: lights.length, three: typeof hdriLights + typeof directionalLights }));
    `);
    const used = JSON.parse(execFileSync('node', ['use.mjs'], { cwd: project, encoding: 'utf8' }));
    assert.deepEqual(used, { lights: 1, three: 'functionfunction' });
    const packed = npm('pack', packageDir, '--json');
    const files = JSON.parse(packed)[0].files.map((file) => file.path).sort();
    assert.deepEqual(files, ['directions.js', 'hdri-lights.mjs', 'hdri-lights.wasm', 'index.d.ts',
      'index.js', 'package.json', 'three.d.ts', 'three.js']);
  } finally {
    rmSync(project, { recursive: true, force: true });
  }
});
