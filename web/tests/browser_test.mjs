// The package in Debian's Chromium, headless, driven by playwright-core: the README's three.js
// example runs as written on a page served from this machine (the package's build, three.js
// from the tests' npm packages, a bundled HDRI), and the render it gives is checked against
// the source image lit alone: the plane as bright away from the shadow (within 3 %), and the
// sphere's shadow at least 30 % darker than the plane beside it, on the side the light shines
// towards. Saves a screenshot (HDRI_LIGHTS_SCREENSHOT, build/web/three-shadows.png).
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { accessSync, constants, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { readmeExample } from './readme_example.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..', '..');
const packageDir = path.resolve(process.env.HDRI_LIGHTS_PACKAGE ?? 'build/web/hdri-lights');
const nodeModules = path.resolve(process.env.HDRI_LIGHTS_NPM ?? 'build/web/npm/node_modules');
const screenshot = path.resolve(process.env.HDRI_LIGHTS_SCREENSHOT ?? 'build/web/three-shadows.png');
const hdri = path.join(root, 'data', 'hdri', 'city.exr');

function onPath(names) {
  for (const directory of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of names) {
      try {
        accessSync(path.join(directory, name), constants.X_OK);
        return path.join(directory, name);
      } catch {
        // not here
      }
    }
  }
  return null;
}

const types = { '.js': 'text/javascript', '.mjs': 'text/javascript', '.html': 'text/html',
  '.wasm': 'application/wasm', '.exr': 'application/octet-stream' };

function serve() {
  const routes = [
    ['/hdri-lights/', packageDir],
    ['/three/', path.join(nodeModules, 'three')],
  ];
  const server = createServer((request, response) => {
    const url = new URL(request.url, 'http://localhost').pathname;
    let file = null;
    let body = null;
    if (url === '/' || url === '/index.html') file = path.join(here, 'page', 'index.html');
    else if (url === '/page.js') file = path.join(here, 'page', 'page.js');
    else if (url === '/example.js') body = readmeExample().replaceAll("'sky.exr'", "'/sky.exr'");
    else if (url === '/sky.exr') file = hdri;
    else {
      for (const [prefix, directory] of routes) {
        if (url.startsWith(prefix)) {
          const candidate = path.resolve(directory, '.' + url.slice(prefix.length - 1));
          if (candidate.startsWith(directory)) file = candidate;
        }
      }
    }
    try {
      body ??= readFileSync(file);
      response.writeHead(200, { 'content-type': types[path.extname(file ?? 'example.js')] ?? 'text/plain' });
      response.end(body);
    } catch {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test('the README example in Chromium: the lights match the image and cast the shadow', async (t) => {
  const chromium = onPath(['chromium', 'chromium-browser']);
  if (!chromium) {
    t.skip('SKIPPED: no chromium on PATH (scripts/install-deps installs it)');
    return;
  }
  const { chromium: launcher } = createRequire(path.join(nodeModules, 'noop.js'))('playwright-core');
  const server = await serve();
  const profile = mkdtempSync(path.join(tmpdir(), 'hdri-lights-web-'));
  let browser;
  try {
    browser = await launcher.launchPersistentContext(profile, {
      executablePath: chromium,
      headless: true,
      viewport: { width: 800, height: 500 },
      args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
        '--disable-component-update', '--disable-sync', '--use-angle=swiftshader',
        '--enable-unsafe-swiftshader'],
    });
    const page = browser.pages()[0] ?? await browser.newPage();
    const problems = [];
    let failed;
    const failure = new Promise((resolve) => { failed = resolve; });
    page.on('pageerror', (error) => { problems.push(error.message); failed(); });
    page.on('console', (message) => {
      if (message.type() === 'error') { problems.push(message.text()); failed(); }
    });
    // Nothing but this machine's server is asked for anything.
    await page.route('**/*', (route) => (route.request().url().startsWith(`http://127.0.0.1:${server.address().port}/`)
      ? route.continue() : route.abort()));
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await Promise.race([failure,
      page.waitForFunction(() => window.pageReady === true, null, { timeout: 120000 })]);
    assert.deepEqual(problems, []);

    const figures = await page.evaluate(() => {
      const { withLights, sourceOnly } = window.radianceAt;
      const [gx, gy, gz] = window.measurements.casterDirection;
      // The sphere (centre 1 above the plane) shades the plane where the light's ray through
      // its centre meets it: from the sphere's foot, away from the light.
      const shadow = [-gx / gy, -gz / gy];
      const across = [-gz / Math.hypot(gx, gz), gx / Math.hypot(gx, gz)];
      const mean = (radiance, cx, cz, r) => {
        let sum = 0;
        let count = 0;
        for (let x = cx - r; x <= cx + r; x += 0.05) {
          for (let z = cz - r; z <= cz + r; z += 0.05) {
            if ((x - cx) ** 2 + (z - cz) ** 2 <= r * r) { sum += radiance(x, z); ++count; }
          }
        }
        return sum / count;
      };
      // The plane away from the sphere and its shadow.
      let withSum = 0;
      let sourceSum = 0;
      for (let x = -4.5; x <= 4.5; x += 0.1) {
        for (let z = -4.5; z <= 4.5; z += 0.1) {
          if (Math.hypot(x, z) < 1.2 || Math.hypot(x - shadow[0], z - shadow[1]) < 1.8) continue;
          withSum += withLights(x, z);
          sourceSum += sourceOnly(x, z);
        }
      }
      const inShadow = mean(withLights, shadow[0], shadow[1], 0.15);
      const beside = mean(withLights, shadow[0] + 1.2 * across[0], shadow[1] + 1.2 * across[1], 0.15);
      const mirrored = mean(withLights, -shadow[0], -shadow[1], 0.15);
      return { ...window.measurements, planeRatio: withSum / sourceSum, inShadow, beside, mirrored, shadow };
    });
    await page.screenshot({ path: screenshot });
    console.log(`render: ${figures.lights} lights; plane away from the shadow ${figures.planeRatio.toFixed(4)} ` +
      `of the source-lit plane; shadow at (${figures.shadow.map((v) => v.toFixed(2)).join(', ')}) ` +
      `${(100 * (1 - figures.inShadow / figures.beside)).toFixed(1)} % darker than beside it ` +
      `(the opposite side ${(100 * (1 - figures.mirrored / figures.beside)).toFixed(1)} %); ` +
      `shadow radius ${figures.shadowRadius.toFixed(2)} texels; screenshot ${screenshot}`);
    assert.ok(Math.abs(figures.planeRatio - 1) <= 0.03,
      `the plane away from the shadow is ${figures.planeRatio} of the source-lit plane`);
    assert.ok(figures.inShadow <= 0.7 * figures.beside,
      `the shadow is only ${1 - figures.inShadow / figures.beside} darker than beside it`);
    assert.ok(figures.mirrored > 0.9 * figures.beside, 'the plane is dark on the side of the light');
  } finally {
    await browser?.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  }
});
