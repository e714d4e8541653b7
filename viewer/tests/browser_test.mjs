// The viewer in a real browser: Debian's Chromium, headless, driven by playwright-core.
//
//   node browser_test.mjs HDRI_LIGHTS IMAGE NODE_MODULES SCREENSHOT [SETTINGS...]
//
// Starts `hdri-lights view IMAGE SETTINGS...`, loads the page and checks that the controls
// start from SETTINGS, the picture appears, the light table fills with the very text of the
// tool's table, moving the threshold slider changes the table (still the tool's), the 3-D view
// draws (WebGL through SwiftShader) with its markers where directions.js's rules put them, and
// that the page fits a 1280 x 800 window and larger ones: nothing past the window's right edge
// and the settings panel whole in view, saved as a screenshot at that size. Exits 77 (skipped)
// when no Chromium is on PATH.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { accessSync, constants, mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const SKIPPED = 77;
const [tool, image, nodeModules, screenshot, ...startSettings] = process.argv.slice(2);
const here = path.dirname(fileURLToPath(import.meta.url));
const directions = await import(pathToFileURL(path.join(here, '..', 'page', 'directions.js')));

function onPath(names) {
  for (const directory of (process.env.PATH ?? '').split(path.delimiter)) {
    for (const name of names) {
      const candidate = path.join(directory, name);
      try {
        accessSync(candidate, constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  return null;
}

const chromium = onPath(['chromium', 'chromium-browser']);
if (!chromium) {
  console.log('SKIPPED: no chromium on PATH (scripts/install-deps installs it)');
  process.exit(SKIPPED);
}
const { chromium: launcher } = createRequire(path.resolve(nodeModules, 'noop.js'))('playwright-core');

function startViewer() {
  const viewer = spawn(tool, ['view', image, '--no-open', '--port', '0', ...startSettings], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let output = '';
    viewer.stdout.on('data', (chunk) => {
      output += chunk;
      const url = output.match(/http:\/\/\S+\//);
      if (url) resolve({ viewer, url: url[0] });
    });
    viewer.on('exit', (code) => reject(new Error(`view exited with ${code}: ${output}`)));
  });
}

// The page's light table, cell by cell, is the text of `hdri-lights extract IMAGE SETTINGS`'s
function toolTableRows(settings) {
  const table = execFileSync(tool, ['extract', image, ...settings], { encoding: 'utf8' });
  return table.trim().split('\n').slice(2).map((line) => line.trim().split(/\s+/));
}

async function expectTheToolsTable(page, settings) {
  const shown = await page.evaluate(() => [...document.querySelectorAll('#lights-body tr')]
    .map((row) => [...row.cells].flatMap((cell) => cell.textContent.trim().split(/\s+/))));
  assert.deepEqual(shown, toolTableRows(settings), `the table differs from the tool's with ${settings.join(' ')}`);
}

const { viewer, url } = await startViewer();
const profile = mkdtempSync(path.join(tmpdir(), 'hdri-lights-chromium-'));
let browser;
try {
  browser = await launcher.launchPersistentContext(profile, {
    executablePath: chromium,
    headless: true,
    viewport: { width: 1280, height: 800 },
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--use-angle=swiftshader',
      '--enable-unsafe-swiftshader'],
  });
  const page = browser.pages()[0] ?? await browser.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  page.on('console', (message) => { if (message.type() === 'error') problems.push(message.text()); });
  await page.goto(url);
  await page.waitForFunction(() => window.viewerState?.answered >= 1, null, { timeout: 30000 });

  const pictureDigest = () => page.evaluate(() => {
    const canvas = document.getElementById('picture');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let digest = 0;
    for (let i = 0; i < data.length; i += 7) digest = (digest * 31 + data[i]) >>> 0;
    return digest;
  });

  // The picture appears: the canvas has the sent size and is not one flat colour
  const picture = await page.evaluate(() => {
    const canvas = document.getElementById('picture');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const seen = new Set();
    for (let i = 0; i < data.length; i += 4 * 97) seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
    return { width: canvas.width, height: canvas.height, colours: seen.size };
  });
  assert.ok(picture.width > 0 && picture.width <= 2048, `picture width ${picture.width}`);
  assert.ok(picture.colours > 50, `the picture shows ${picture.colours} colours`);

  // The controls start from the settings `view` was given (--NAME VALUE pairs here)
  for (let i = 0; i + 1 < startSettings.length; i += 2) {
    const id = startSettings[i].slice(2);
    assert.equal(await page.locator(`#${id}`).inputValue(), startSettings[i + 1], id);
  }

  // The page starts from the tool's defaults: its first answer is the JSON of SETTINGS alone
  const state0 = await page.evaluate(() => window.viewerState);
  const query = startSettings.reduce((parts, item, i) => (i % 2 === 0
    ? [...parts, `${encodeURIComponent(item.slice(2))}=${encodeURIComponent(startSettings[i + 1])}`]
    : parts), []).join('&');
  const direct = await page.evaluate((q) => fetch(`/api/extract?${q}`).then((r) => r.text()), query);
  assert.equal(state0.json, direct, 'the page did not start from the tool\'s defaults');

  // The table holds the lights of the server's JSON, the same as the tool's
  const state = await page.evaluate(() => window.viewerState);
  const rows = await page.locator('#lights-body tr').count();
  assert.equal(rows, state.lights.length);
  assert.ok(rows > 0, 'the default settings find lights');
  const before = await page.locator('#lights-body').innerText();
  await expectTheToolsTable(page, startSettings);

  // The markers stand where the directions' rules put them: three.js position = (-p_y, p_z,
  // -p_x) of each light's energy direction (where its energy is), and with no orientation that
  // direction is the one the light's energy has in the picture
  state.markers.forEach((marker, i) => {
    const p = directions.fromThree(marker);
    const d = state.lights[i].energyDirection;
    const length = Math.hypot(...d);
    p.forEach((c, k) => assert.ok(Math.abs(c - d[k] / length) < 1e-6, `marker ${i + 1} axis ${k}: ${c} vs ${d[k]}`));
    const inImage = state.lights[i].imageEnergyDirection;
    inImage.forEach((c, k) => assert.ok(Math.abs(c - d[k]) < 1e-12, `light ${i + 1} axis ${k}: ${c} in the image vs ${d[k]}`));
  });

  // The 3-D view draws: its WebGL canvas is not one flat colour
  const sphere = await page.evaluate(() => {
    const gl = document.querySelector('#sphere canvas');
    const copy = document.createElement('canvas');
    copy.width = gl.width;
    copy.height = gl.height;
    const context = copy.getContext('2d');
    context.drawImage(gl, 0, 0);
    const data = context.getImageData(0, 0, copy.width, copy.height).data;
    const seen = new Set();
    for (let i = 0; i < data.length; i += 4 * 89) seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
    return { colours: seen.size, webgl: !!gl.getContext('webgl2') || !!gl.getContext('webgl') };
  });
  assert.ok(sphere.colours > 20, `the 3-D view shows ${sphere.colours} colours`);

  // Moving the threshold slider re-extracts and changes the table
  const answered = state.answered;
  const slider = page.locator('#threshold-slider');
  await slider.focus();
  for (let i = 0; i < 60; ++i) await page.keyboard.press('ArrowLeft');
  await page.waitForFunction((n) => window.viewerState.answered > n && !window.viewerState.error, answered, { timeout: 30000 });
  const threshold = await page.locator('#threshold').inputValue();
  await page.waitForFunction((text) => document.getElementById('lights-body').innerText !== text, before, { timeout: 30000 });
  const after = await page.locator('#lights-body').innerText();
  assert.notEqual(after, before, `the table did not change at threshold ${threshold}`);
  await expectTheToolsTable(page, [...startSettings, '--threshold', threshold]);

  // Every light, the faint ones too: their small numbers read as the tool prints them
  const beforeAll = await page.evaluate(() => window.viewerState.answered);
  await page.locator('#all-lights').check();
  await page.waitForFunction((n) => window.viewerState.answered > n && !window.viewerState.error, beforeAll, { timeout: 30000 });
  const withoutLights = startSettings.filter((item, i) => item !== '--lights' && startSettings[i - 1] !== '--lights');
  await expectTheToolsTable(page, [...withoutLights, '--lights', 'all', '--threshold', threshold]);
  const beforeSix = await page.evaluate(() => window.viewerState.answered);
  await page.locator('#all-lights').uncheck();
  await page.waitForFunction((n) => window.viewerState.answered > n && !window.viewerState.error, beforeSix, { timeout: 30000 });

  // The exposure retones the picture; the processed and removed pictures differ from it
  const shown = await pictureDigest();
  await page.locator('#exposure').fill('-2');
  await page.waitForFunction(() => document.getElementById('exposure-value').textContent === '-2 EV');
  const darker = await pictureDigest();
  assert.notEqual(darker, shown, 'the exposure did not change the picture');
  const digests = new Set([darker]);
  for (const which of ['processed', 'removed']) {
    const count = await page.evaluate(() => window.viewerState.answered);
    await page.locator(`input[name="which"][value="${which}"]`).check();
    await page.waitForFunction((n) => window.viewerState.answered > n, count, { timeout: 30000 });
    digests.add(await pictureDigest());
  }
  assert.equal(digests.size, 3, 'source, processed and removed look alike');
  const count = await page.evaluate(() => window.viewerState.answered);
  await page.locator('input[name="which"][value="source"]').check();
  await page.waitForFunction((n) => window.viewerState.answered > n, count, { timeout: 30000 });
  await page.locator('#exposure').fill('0');
  await page.waitForFunction(() => document.getElementById('exposure-value').textContent === '0 EV');

  // The downloads follow the settings and answer
  for (const id of ['download-processed', 'download-gltf', 'download-usda', 'download-ibl', 'download-blender']) {
    const href = await page.locator(`#${id}`).getAttribute('href');
    assert.match(href, /threshold=/, id);
    const status = await page.evaluate((url) => fetch(url).then((r) => r.status), href);
    assert.equal(status, 200, `${id}: ${href}`);
  }

  // The page fits the window: at 1280 x 800 (the screenshot) and larger, nothing reaches past
  // its right edge and the settings panel is whole in view without scrolling
  for (const [width, height] of [[1920, 1080], [1600, 900], [1280, 800]]) {
    await page.setViewportSize({ width, height });
    const fit = await page.evaluate(() => {
      const past = [...document.querySelectorAll('body *')]
        .filter((e) => e.getBoundingClientRect().right > innerWidth + 0.5)
        .map((e) => `${e.tagName.toLowerCase()}${e.id ? `#${e.id}` : ''}`);
      const panel = [...document.querySelectorAll('aside > *')]
        .map((e) => e.getBoundingClientRect()).filter((r) => r.height > 0);
      return {
        past, scrollWidth: document.documentElement.scrollWidth,
        panelBottom: Math.max(...panel.map((r) => r.bottom)), panelRight: Math.max(...panel.map((r) => r.right)),
      };
    });
    assert.deepEqual(fit.past, [], `${width} x ${height}: past the right edge`);
    assert.ok(fit.scrollWidth <= width, `${width} x ${height}: the page scrolls sideways (${fit.scrollWidth})`);
    assert.ok(fit.panelBottom <= height && fit.panelRight <= width,
      `${width} x ${height}: the settings panel ends at (${fit.panelRight}, ${fit.panelBottom})`);
  }
  await page.screenshot({ path: screenshot });
  assert.deepEqual(problems, [], 'the page reported errors');
  console.log(`browser test passed: ${rows} lights, then ${await page.locator('#lights-body tr').count()} at threshold ${threshold}; screenshot ${screenshot}`);
} finally {
  await browser?.close();
  viewer.kill('SIGINT');
  rmSync(profile, { recursive: true, force: true });
}
