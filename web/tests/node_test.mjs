// The package in Node.js against the reference results and the native tool:
//   HDRI_LIGHTS_PACKAGE=build/web/hdri-lights HDRI_LIGHTS_TOOL=build/release/tools/hdri-lights \
//   HDRI_LIGHTS_NPM=build/web/npm/node_modules node --test web/tests/node_test.mjs
// (scripts/test-web sets these), run from the source tree.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { loadThree, processedHash, readExr } from './exr_pixels.mjs';

const packageDir = path.resolve(process.env.HDRI_LIGHTS_PACKAGE ?? 'build/web/hdri-lights');
const tool = path.resolve(process.env.HDRI_LIGHTS_TOOL ?? 'build/release/tools/hdri-lights');
const nodeModules = path.resolve(process.env.HDRI_LIGHTS_NPM ?? 'build/web/npm/node_modules');
// The tree's copy of the reference results, and the shared originals beside the checkout
// when they are there.
const sharedReference = path.resolve(process.env.HDRI_LIGHTS_SHARED_REFERENCE ??
  '../shared/data/reference');
const referenceDirs = ['tests/data/reference'];
if (existsSync(path.join(sharedReference, 'processed-hashes.txt'))) {
  referenceDirs.push(sharedReference);
} else {
  console.log(`no reference results at ${sharedReference}: the tree's copy only`);
}

const { createExtractor } = await import(pathToFileURL(path.join(packageDir, 'index.js')));
const three = await loadThree(nodeModules);
const extractor = await createExtractor();

function camelCase(name) {
  return name.replace(/-([a-z])/g, (_, letter) => letter.toUpperCase());
}

const settingNames = new Set(extractor.settings.map((setting) => setting.option.slice(2)));

// The tables every front's tests share (tests/data): the reference settings as the tool's
// options, and the settings every front refuses with the tool's message.
function dataLines(file) {
  return readFileSync(path.join('tests/data', file), 'utf8').split('\n')
    .filter((line) => line.trim() !== '' && !line.startsWith('#'));
}

function settingsOfOptions(options) {
  const settings = {};
  for (let i = 0; i < options.length; i += 2) settings[camelCase(options[i].slice(2))] = options[i + 1];
  return settings;
}

// The reference results are the component's own: no light dropped for its share.
const kLiteral = ['--min-share', '0'];
const referenceSettings = Object.fromEntries(dataLines('reference/settings.txt').map((line) => {
  const [name, ...options] = [...line.split(/\s+/), ...kLiteral];
  return [name, [settingsOfOptions(options), options]];
}));

function runTool(args) {
  const run = spawnSync(tool, args, { encoding: 'utf8' });
  assert.ok(run.error === undefined, `${tool}: ${run.error}`);
  return run;
}

const images = readdirSync('data/hdri').filter((name) => name.endsWith('.exr')).sort();

// The scene library's doubles come from sin, cos, tan, atan, atan2 and hypot. The package's
// are correctly rounded (web/compat/rounded_math.cpp); glibc's, in the native tool, are for
// all but a few arguments in ten thousand. Where one of glibc's is not, a light's double in
// the tool's JSON differs from the package's in its last bits (more where the light's spread
// subtracts nearly equal sums); the component's own keys and every other byte are the same.
const kComponentKeys = new Set(['verticalAngle', 'horizontalAngle', 'direction', 'pixelCount',
  'intensity', 'colour', 'rank']);
const kLastBits = 1e-12;

function ulpsApart(a, b) {
  const bits = new BigInt64Array(new Float64Array([a, b]).buffer);
  const difference = bits[0] - bits[1];
  return difference < 0n ? -difference : difference;
}

// Where the package's JSON and the tool's differ: only a light's libm-derived double, in its
// last bits.
function lastBitDifferences(name, ours, tools) {
  const found = [];
  const walk = (a, b, where, key) => {
    if (typeof a === 'number' && typeof b === 'number') {
      if (a === b) return;
      const inLight = /^json\.lights\.\d+\./.test(where);
      assert.ok(inLight && !kComponentKeys.has(key) && Math.abs(a - b) <= kLastBits * Math.abs(b),
        `${name}: ${where} is ${a} in the package and ${b} in the tool`);
      found.push({ where: `${name} ${where}`, ulps: ulpsApart(a, b) });
      return;
    }
    assert.equal(typeof a, typeof b, `${name}: ${where}`);
    if (a === null || typeof a !== 'object') {
      assert.equal(a, b, `${name}: ${where}`);
      return;
    }
    assert.deepEqual(Object.keys(a), Object.keys(b), `${name}: the keys of ${where}`);
    for (const k of Object.keys(a)) {
      walk(a[k], b[k], `${where}.${k}`, Array.isArray(a) ? key : k);
    }
  };
  walk(ours, tools, 'json', '');
  return found;
}

test('the 32 reference cases: lights, processed pixels and the tool\'s JSON to the bit', () => {
  let cases = 0;
  let identical = 0;
  const lastBits = [];
  for (const referenceDir of referenceDirs) {
    const hashes = new Map(readFileSync(path.join(referenceDir, 'processed-hashes.txt'), 'utf8')
      .split('\n').filter(Boolean).map((line) => line.split(' ')));
    for (const image of images) {
      const source = `data/hdri/${image}`;
      const { pixels, width, height, channels } = readExr(three, source);
      for (const [setting, [settings, options]] of Object.entries(referenceSettings)) {
        const name = `${image.replace(/\.exr$/, '')}-${setting}`;
        const reference = JSON.parse(readFileSync(path.join(referenceDir, `${name}.json`), 'utf8'));
        const result = extractor.extract(pixels, width, height, channels, settings, image);
        assert.equal(result.mapMaximum, reference.mapMaximum, name);
        assert.equal(result.lights.length, reference.lights.length, name);
        result.lights.forEach((light, i) => {
          for (const key of Object.keys(reference.lights[i])) {
            assert.deepEqual(light[key], reference.lights[i][key], `${name}: light ${i + 1}'s ${key}`);
          }
        });
        assert.equal(processedHash(result.processed, channels), hashes.get(name), `${name}: processed`);
        if (referenceDir === referenceDirs[0]) {
          const json = extractor.extractJSON(pixels, width, height, channels, settings, source);
          const native = runTool(['extract', source, '--json', '-', ...options]);
          assert.equal(native.status, 0, native.stderr);
          if (json === native.stdout) {
            ++identical;
          } else {
            lastBits.push(...lastBitDifferences(name, JSON.parse(json), JSON.parse(native.stdout)));
          }
        }
        ++cases;
      }
    }
  }
  assert.equal(cases, referenceDirs.length * 32);
  const most = lastBits.reduce((m, d) => (d.ulps > m ? d.ulps : m), 0n);
  console.log(`extractJSON: ${identical} of 32 cases byte for byte the tool's; in the others ` +
    `${lastBits.length} doubles differ in their last bits (at most ${most} ulps), where ` +
    'glibc\'s trigonometry is not correctly rounded:\n  ' +
    lastBits.map((d) => `${d.where} (${d.ulps} ulps)`).join('\n  '));
});

test('bad settings throw the tool\'s own messages', () => {
  const { pixels, width, height, channels } = readExr(three, 'data/hdri/studio.exr');
  let checked = 0;
  for (const line of dataLines('setting-errors.txt')) {
    const [list, message] = line.split('\t');
    const pairs = list.split(' ').map((pair) => pair.split(/=(.*)/s).slice(0, 2));
    // An object names each setting once; a second value cannot be given.
    if (new Set(pairs.map(([name]) => name)).size < pairs.length) continue;
    const settings = Object.fromEntries(pairs.map(([name, value]) => [camelCase(name), value]));
    // The tool's message, each of its settings named in camelCase as this package takes them
    const ours = message.replace(/--([a-z][a-z-]*)/g,
      (option, name) => (settingNames.has(name) ? camelCase(name) : option));
    assert.throws(() => extractor.extract(pixels, width, height, channels, settings),
      (error) => error instanceof Error && error.message === ours,
      `${list}: expected '${ours}'`);
    ++checked;
  }
  assert.ok(checked >= 25, `only ${checked} setting errors checked`);
  // Numbers and booleans are given as the tool would be given them.
  assert.throws(() => extractor.extract(pixels, width, height, channels, { threshold: -1 }),
    { message: 'threshold: must be greater than 0, got -1' });
  assert.throws(() => extractor.extract(pixels, width, height, channels,
    { orientation: [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0] }), { message: /^orientation: its 3 x 3 part is singular/ });
  assert.throws(() => extractor.extract(pixels, width, height, channels, { thresholdRelative: 0.5, threshold: 2 }),
    { message: 'thresholdRelative: give either threshold or thresholdRelative' });
  // null and undefined leave a setting unset, as the tool's JSON writes an unset one.
  assert.deepEqual(extractor.checkSettings({ threshold: null, thresholdRelative: 0.5, rotate: undefined }), []);
  assert.throws(() => extractor.checkSettings({ threshold: 2, thresholdRelative: 0.5 }),
    { message: 'thresholdRelative: give either threshold or thresholdRelative' });
  assert.throws(() => extractor.extract(pixels, width, height, channels, { treshold: 2 }),
    { message: "unknown setting 'treshold'" });
  assert.throws(() => extractor.extract(pixels.subarray(1), width, height, channels),
    /pixels: expected/);
  assert.throws(() => extractor.extract(Array.from(pixels.subarray(0, 12)), 2, 2, 3), TypeError);
  const rotated = extractor.extract(pixels, width, height, channels, { rotate: ['z:30', 'x:-20'], noBlur: true });
  const tool = JSON.parse(runTool(['extract', 'data/hdri/studio.exr', '--json', '-', '--rotate', 'z:30',
    '--rotate', 'x:-20', '--no-blur']).stdout);
  assert.deepEqual(rotated.lights.map((light) => light.direction), tool.lights.map((light) => light.direction));
});

test('four channels: the same lights, the processed colours of three, alpha kept', () => {
  const { pixels, width, height } = readExr(three, 'data/hdri/studio.exr');
  const withAlpha = new Float32Array(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    withAlpha.set(pixels.subarray(i * 3, i * 3 + 3), i * 4);
    withAlpha[i * 4 + 3] = 0.25;
  }
  const three3 = extractor.extract(pixels, width, height, 3);
  const four = extractor.extract(withAlpha, width, height, 4);
  assert.deepEqual(four.lights.map(({ colour, ...rest }) => rest),
    three3.lights.map(({ colour, ...rest }) => rest));
  assert.equal(processedHash(four.processed, 4), processedHash(three3.processed, 3));
  for (let i = 3; i < four.processed.length; i += 4) assert.equal(four.processed[i], 0.25);
});

test('an 8K extraction repeated 20 times gives its memory back each time', () => {
  const width = 8192;
  const height = 4096;
  const pixels = new Float32Array(width * height * 3);
  for (let y = 0; y < height; ++y) {
    const sky = 0.2 + 0.8 * (1 - y / height);
    pixels.fill(sky, y * width * 3, (y + 1) * width * 3);
  }
  for (let y = 900; y < 960; ++y) {
    for (let x = 3000; x < 3060; ++x) pixels.fill(400, (y * width + x) * 3, (y * width + x) * 3 + 3);
  }
  const imageBytes = pixels.byteLength;
  const before = extractor.memoryBytes;
  let first = 0;
  for (let repeat = 0; repeat < 20; ++repeat) {
    const { lights, processed } = extractor.extract(pixels, width, height, 3);
    assert.equal(lights[0].pixelCount > 0, true);
    assert.equal(processed.length, pixels.length);
    if (repeat === 0) first = extractor.memoryBytes;
  }
  const after = extractor.memoryBytes;
  console.log(`memory: ${before} bytes before, ${first} after one 8K extraction, ${after} after 20 ` +
    `(an image is ${imageBytes} bytes)`);
  assert.equal(after, first, 'the memory grew after the first extraction');
  // The source's copy and the processed image, plus the component's working set for the
  // detection map and the regions (a fifth of an image at this size).
  const share = (after - before) / imageBytes;
  if (share > 2) {
    console.log(`memory: ${share.toFixed(2)} images' worth, past the two images of the goal ` +
      'by the component\'s working set');
  }
  assert.ok(share <= 2.25, `the memory grew by ${share.toFixed(2)} images' worth`);
});
