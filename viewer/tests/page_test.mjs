// The page's own rules, in node: directions and axes, areas, tone curve, threshold scale.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import { labelAreas, numberAreas } from '../page/areas.js';
import { positionOfThreshold, thresholdAt } from '../page/controls.js';
import { centroidOf, directionAt, elevationAzimuth, fromThree, positionOf, toThree } from '../page/directions.js';
import { fixedText, significantText } from '../page/number_text.js';
import { toneMap } from '../page/tonemap.js';

const close = (actual, expected, tolerance = 1e-12) =>
  actual.forEach((value, i) => assert.ok(Math.abs(value - expected[i]) <= tolerance, `${actual} vs ${expected}`));

test('image positions look where the conventions say', () => {
  // [u, t] -> our frame: top row the zenith, centre -Y, a quarter from the left +X, left edge +Y
  for (const [position, direction] of [
    [[0.5, 0], [0, 0, 1]], [[0.5, 1], [0, 0, -1]], [[0.5, 0.5], [0, -1, 0]],
    [[0.25, 0.5], [1, 0, 0]], [[0, 0.5], [0, 1, 0]], [[0.75, 0.5], [-1, 0, 0]],
  ]) {
    close(directionAt(...position), direction);
  }
  // three.js: +Y up, and the image centre straight ahead of the camera's start (+X)
  close(toThree([0, 0, 1]), [0, 1, 0]);
  close(toThree(directionAt(0.5, 0.5)), [1, 0, 0]);
  close(toThree(directionAt(0.25, 0.5)), [0, 0, -1]);
});

test('positions, directions and frames go back and forth', () => {
  for (let u = 0.01; u < 1; u += 0.07) {
    for (let t = 0.03; t < 1; t += 0.09) {
      close(positionOf(directionAt(u, t)), [u, t], 1e-12);
      const p = directionAt(u, t);
      close(fromThree(toThree(p)), p);
    }
  }
});

test('a light centroid from its angles is where its direction looks (no orientation)', () => {
  // horizontalAngle 3pi/2 at the left column, pi/2 at the centre; verticalAngle -pi/2 at top
  close(centroidOf({ horizontalAngle: Math.PI / 2, verticalAngle: 0 }), [0.5, 0.5]);
  close(centroidOf({ horizontalAngle: 1.5 * Math.PI, verticalAngle: -Math.PI / 2 }), [0, 0]);
  const light = { horizontalAngle: 0.9817476868629456, verticalAngle: -0.2822524607181549 };
  const [u, t] = centroidOf(light);
  const p = directionAt(u, t);
  // The tool's direction for these angles: -(cos v cos h, cos v sin h, sin v)
  const v = light.verticalAngle;
  const h = light.horizontalAngle;
  close(p, [-Math.cos(v) * Math.cos(h), -Math.cos(v) * Math.sin(h), -Math.sin(v)], 1e-12);
  const [elevation, azimuth] = elevationAzimuth(p);
  close([elevation, azimuth], [16.172, 236.25], 0.01);
});

test('areas join across the left and right edges and take the nearest light', () => {
  const width = 8;
  const height = 4;
  const cells = new Uint8Array(width * height);
  for (const [x, y] of [[0, 1], [7, 1], [7, 2], [3, 3], [4, 3]]) cells[y * width + x] = 1;
  const mask = { width, height, cells };
  const { labels, count } = labelAreas(mask);
  assert.equal(count, 2);
  assert.equal(labels[1 * width + 0], labels[1 * width + 7]);
  // Light 1's centroid in the bottom group; light 2 near the edge group but outside it
  const at = (x, y) => ({ horizontalAngle: (0.75 - (x + 0.5) / width) * 2 * Math.PI,
    verticalAngle: ((y + 0.5) / height - 0.5) * Math.PI });
  const numbered = numberAreas(mask, [at(3, 3), at(6, 0)]);
  assert.equal(numbered.rankOfArea[labels[3 * width + 3]], 1);
  assert.equal(numbered.rankOfArea[labels[1 * width + 0]], 2);
  assert.deepEqual(numbered.lights.map((l) => l.cell), [[3, 3], [6, 0]]);
});

test('the tone curve is within one step of the exact one', () => {
  const values = [0, -1, NaN, 1e-6, 0.001, 0.01, 0.1, 0.5, 1, 2, 10, 1000, Infinity];
  const image = { width: values.length, height: 1, rgb: new Float32Array(values.flatMap((v) => [v, v, v])) };
  const pixels = new Uint8ClampedArray(values.length * 4);
  toneMap(image, 0, pixels);
  values.forEach((value, i) => {
    const linear = value > 0 ? (value === Infinity ? 1 : value / (1 + value)) : 0;
    const srgb = linear <= 0.0031308 ? 12.92 * linear : 1.055 * linear ** (1 / 2.4) - 0.055;
    assert.ok(Math.abs(pixels[i * 4] - Math.round(srgb * 255)) <= 1, `${value}: ${pixels[i * 4]}`);
    assert.equal(pixels[i * 4 + 3], 255);
  });
});

test('the threshold slider covers its range both ways', () => {
  assert.equal(thresholdAt(0), 0.01);
  assert.equal(thresholdAt(1000), 100);
  assert.equal(thresholdAt(1000, true), 1);
  for (const threshold of [0.05, 1.4, 7, 60]) {
    assert.ok(Math.abs(thresholdAt(positionOfThreshold(threshold)) / threshold - 1) < 0.01);
  }
  assert.equal(positionOfThreshold(1, true), 1000);
});

test('numbers round as the tool rounds them: the exact value, an exact half to even', () => {
  const cases = JSON.parse(readFileSync(new URL('../../tests/data/number_text_cases.json', import.meta.url)));
  assert.ok(cases.length > 20);
  for (const c of cases) {
    const text = 'fixed' in c ? fixedText(c.value, c.digits) : significantText(c.value, c.digits);
    assert.equal(text, c.fixed ?? c.significant, JSON.stringify(c));
  }
  // toFixed would not do: it takes a half away from zero
  assert.equal((5.625).toFixed(2), '5.63');
});
