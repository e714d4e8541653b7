// The package's TypeScript declarations, checked by the TypeScript compiler (strict) against
// three.js's own declarations: the README's example as a user's TypeScript module, the
// results' types, and a call the declarations must refuse.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';

import { readmeExample } from './readme_example.mjs';

const packageDir = path.resolve(process.env.HDRI_LIGHTS_PACKAGE ?? 'build/web/hdri-lights');
const nodeModules = path.resolve(process.env.HDRI_LIGHTS_NPM ?? 'build/web/npm/node_modules');

test('the declarations type the README example and refuse a wrong call', () => {
  const project = mkdtempSync(path.join(tmpdir(), 'hdri-lights-types-'));
  try {
    mkdirSync(path.join(project, 'node_modules', '@types'), { recursive: true });
    symlinkSync(packageDir, path.join(project, 'node_modules', 'hdri-lights'));
    symlinkSync(path.join(nodeModules, 'three'), path.join(project, 'node_modules', 'three'));
    symlinkSync(path.join(nodeModules, '@types', 'three'), path.join(project, 'node_modules', '@types', 'three'));
    for (const name of ['stats.js', 'webxr']) {
      symlinkSync(path.join(nodeModules, '@types', name), path.join(project, 'node_modules', '@types', name));
    }
    for (const name of ['fflate', 'meshoptimizer', '@tweenjs', '@dimforge']) {
      symlinkSync(path.join(nodeModules, name), path.join(project, 'node_modules', name));
    }
    writeFileSync(path.join(project, 'package.json'), '{ "name": "typed", "private": true, "type": "module" }\n');
    writeFileSync(path.join(project, 'tsconfig.json'), JSON.stringify({
      compilerOptions: { strict: true, noEmit: true, module: 'nodenext', moduleResolution: 'nodenext',
        target: 'es2022', lib: ['es2022', 'dom'], types: [] },
      files: ['example.ts'],
    }));
    const [imports, body] = readmeExample().split(/\n\n/);
    writeFileSync(path.join(project, 'example.ts'), `${imports}
import type { Extraction, Light } from 'hdri-lights';
declare const renderer: THREE.WebGLRenderer;
declare const scene: THREE.Scene;
${body}
const environment: THREE.DataTexture = sky.environment;
const strongest: THREE.DirectionalLight = sky.lights[0];
const result: Extraction = sky.result;
const first: Light = result.lights[0];
const numbers: number[] = [first.azimuth, first.irradiance[0], result.mapMaximum, result.processed[0]];
const text: string = (await createExtractor()).extractJSON(new Float32Array(3), 1, 1, 3, { lights: 'all' });
// @ts-expect-error two channels are not an image the extractor takes
(await createExtractor()).extract(new Float32Array(2), 1, 1, 2);
export { environment, strongest, numbers, text };
`);
    const tsc = spawnSync(process.execPath, [path.join(nodeModules, 'typescript', 'bin', 'tsc'), '-p', project],
      { encoding: 'utf8' });
    assert.equal(tsc.status, 0, tsc.stdout + tsc.stderr);
  } finally {
    rmSync(project, { recursive: true, force: true });
  }
});
