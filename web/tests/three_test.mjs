// hdri-lights/three in Node.js with the tests' three.js: the rows of a texture in either order
// (EXRLoader's bottom-first, HDRLoader's top-first) and of either float type reach the
// extractor top-first and come back in the texture's own order; each light is aimed along its
// energy direction in three.js's axes with the irradiance it gives; dispose() lets go.
import assert from 'node:assert/strict';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { loadThree } from './exr_pixels.mjs';

const packageDir = path.resolve(process.env.HDRI_LIGHTS_PACKAGE ?? 'build/web/hdri-lights');
const nodeModules = path.resolve(process.env.HDRI_LIGHTS_NPM ?? 'build/web/npm/node_modules');
const { createExtractor } = await import(pathToFileURL(path.join(packageDir, 'index.js')));
const { hdriLights } = await import(pathToFileURL(path.join(packageDir, 'three.js')));
const { THREE } = await loadThree(nodeModules);
const extractor = await createExtractor();

const width = 128;
const height = 64;

// A dim sky with one bright square a quarter of the way down from the top.
function skyTopFirst() {
  const pixels = new Float32Array(width * height * 4).fill(0.25);
  for (let y = 14; y < 18; ++y) {
    for (let x = 40; x < 44; ++x) pixels.fill(60, (y * width + x) * 4, (y * width + x) * 4 + 3);
  }
  for (let i = 3; i < pixels.length; i += 4) pixels[i] = 1;
  return pixels;
}

function flipped(pixels) {
  const line = width * 4;
  const out = new Float32Array(pixels.length);
  for (let y = 0; y < height; ++y) out.set(pixels.subarray(y * line, (y + 1) * line), (height - 1 - y) * line);
  return out;
}

test('either row order and float type: the lights of the image as it is, processed in its own order', () => {
  const top = skyTopFirst();
  const reference = extractor.extract(top, width, height, 4, { lights: 1 });
  assert.equal(reference.lights.length, 1);
  const cases = [
    ['HDRLoader (top row first)', true, THREE.FloatType, top],
    ['EXRLoader (bottom row first)', false, THREE.FloatType, flipped(top)],
    ['EXRLoader, half floats', false, THREE.HalfFloatType, flipped(top)],
  ];
  for (const [name, flipY, type, rows] of cases) {
    const data = type === THREE.HalfFloatType
      ? Uint16Array.from(rows, (value) => THREE.DataUtils.toHalfFloat(value)) : rows;
    const texture = new THREE.DataTexture(data, width, height, THREE.RGBAFormat, type);
    texture.flipY = flipY;
    const sky = hdriLights(THREE, extractor, texture, { lights: 1 });
    assert.deepEqual(sky.result.lights.map((l) => l.energyDirection),
      reference.lights.map((l) => l.energyDirection), name);
    assert.equal(sky.environment.flipY, flipY, name);
    assert.equal(sky.environment.type, type, name);
    assert.equal(sky.environment.mapping, THREE.EquirectangularReflectionMapping, name);
    const expected = flipY ? reference.processed : flipped(reference.processed);
    const got = type === THREE.HalfFloatType
      ? Float32Array.from(sky.environment.image.data, (half) => THREE.DataUtils.fromHalfFloat(half))
      : sky.environment.image.data;
    const tolerance = type === THREE.HalfFloatType ? 1e-3 : 0;
    for (let i = 0; i < expected.length; ++i) {
      if (Math.abs(got[i] - expected[i]) > tolerance * Math.abs(expected[i])) {
        assert.fail(`${name}: processed float ${i} is ${got[i]}, expected ${expected[i]}`);
      }
    }
    sky.dispose();
  }
});

test('a light along its energy direction in three.js axes, with its irradiance, casting the shadow', () => {
  const texture = new THREE.DataTexture(skyTopFirst(), width, height, THREE.RGBAFormat, THREE.FloatType);
  texture.flipY = true;
  const sky = hdriLights(THREE, extractor, texture, { lights: 1 }, { distance: 7 });
  const [light] = sky.lights;
  const [record] = sky.result.lights;
  const [x, y, z] = record.energyDirection;
  const expected = new THREE.Vector3(-y, z, -x).multiplyScalar(7);
  assert.ok(light.position.distanceTo(expected) < 1e-9, `${light.position.toArray()} vs ${expected.toArray()}`);
  assert.deepEqual(light.target.position.toArray(), [0, 0, 0]);
  // The image sits above the horizon at a quarter of its height: the light shines from above.
  assert.ok(light.position.y > 0);
  const strength = record.normalIrradiance ?? record.irradiance;
  const peak = Math.max(...strength);
  assert.equal(light.intensity, peak);
  const color = light.color.clone();
  for (const [k, channel] of ['r', 'g', 'b'].entries()) {
    assert.ok(Math.abs(color[channel] - strength[k] / peak) < 1e-6);
  }
  assert.equal(light.castShadow, true);
  assert.ok(light.shadow.radius >= 1);
  const scene = new THREE.Scene();
  scene.add(light, light.target);
  sky.dispose();
  assert.equal(light.parent, null);
  assert.equal(light.target.parent, null);
});
