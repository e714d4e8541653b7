// The npm package's extraction in Node.js beside the native one, in one run, and the size of
// its WebAssembly file. All extract the benchmarks' generated 8K HDRI (bench/hdri_scene.h)
// with default settings on one thread:
//   - natively, ExtractLights on a fresh instance (zok-extraction-bench's extract/8192x4096):
//     the component alone;
//   - natively, the workflow as the tool runs it (the run's checks and counts, the component,
//     the lights' quantities, the JSON), through the Python module on an array over the
//     pixels (hdri_lights.extract(array).to_json(), Debian's python3, PYTHONPATH from the
//     build), when it is built;
//   - in Node.js, extractor.extractJSON() (the same work from a Float32Array, which it copies
//     into the module) and extractor.extract(), which also copies the processed image out
//     into a fresh array.
// Goal: Node.js within 2x the native extraction.
//
//   node bench/web_bench.mjs [BUILD_DIR]
//
// BUILD_DIR (default build/release) must have been configured with -DZOK_BUILD_BENCHMARKS=ON
// and built; scripts/build-web and scripts/test-web (for three.js's EXRLoader) must have run.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

import { loadThree, readExr } from '../web/tests/exr_pixels.mjs';

const buildDir = path.resolve(process.argv[2] ?? 'build/release');
const bench = path.join(buildDir, 'bench', 'zok-extraction-bench');
const packageDir = path.resolve('build/web/hdri-lights');
const nodeModules = path.resolve('build/web/npm/node_modules');
const repetitions = 5;

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const scratch = mkdtempSync(path.join(tmpdir(), 'hdri-lights-web-bench-'));
try {
  const scene = path.join(scratch, 'scene.exr');
  execFileSync(bench, [`--zok_write_scene=8192x4096:${scene}`], { stdio: 'ignore' });

  const report = JSON.parse(execFileSync(bench, ['--zok_threads=1',
    '--benchmark_filter=^extract/8192x4096/', `--benchmark_repetitions=${repetitions}`,
    '--benchmark_min_time=0.5', '--benchmark_format=json'], { encoding: 'utf8', maxBuffer: 1 << 24 }));
  const native = median(report.benchmarks.filter((run) => run.run_type === 'iteration')
    .map((run) => run.real_time));

  const pythonDir = path.join(buildDir, 'python');
  let workflow = null;
  if (existsSync(path.join(pythonDir, 'hdri_lights')) && existsSync('/usr/bin/python3')) {
    workflow = Number(execFileSync('/usr/bin/python3', ['-c', `
import sys, time, hdri_lights
pixels = hdri_lights.read(sys.argv[1])
hdri_lights.extract(pixels).to_json()
times = []
for _ in range(${repetitions}):
    start = time.perf_counter()
    hdri_lights.extract(pixels).to_json()
    times.append(time.perf_counter() - start)
print(sorted(times)[len(times) // 2] * 1000)`, scene], { encoding: 'utf8', env: { ...process.env, PYTHONPATH: pythonDir } }));
  }

  const { createExtractor } = await import(pathToFileURL(path.join(packageDir, 'index.js')));
  const { pixels, width, height, channels } = readExr(await loadThree(nodeModules), scene);
  const extractor = await createExtractor();
  extractor.extract(pixels, width, height, channels);  // the memory grows once, here
  const times = [];
  for (let i = 0; i < repetitions; ++i) {
    const start = performance.now();
    extractor.extract(pixels, width, height, channels);
    times.push(performance.now() - start);
  }
  const node = median(times);
  // The same without the processed image's copy out of the module (a fresh 400 MB array).
  const jsonTimes = [];
  for (let i = 0; i < repetitions; ++i) {
    const start = performance.now();
    extractor.extractJSON(pixels, width, height, channels);
    jsonTimes.push(performance.now() - start);
  }
  const nodeJson = median(jsonTimes);
  const wasmBytes = statSync(path.join(packageDir, 'hdri-lights.wasm')).size;

  const against = (ms, base) => `${ms.toFixed(1).padStart(8)} ms  (${(ms / base).toFixed(2)} x the component` +
    (workflow ? `, ${(ms / workflow).toFixed(2)} x the native workflow)` : ')');
  console.log(`8192 x 4096, default settings, one thread, median of ${repetitions}:`);
  console.log(`  native ExtractLights (the component)   ${native.toFixed(1).padStart(8)} ms`);
  console.log(workflow ? `  native workflow (Python module, JSON)  ${workflow.toFixed(1).padStart(8)} ms`
    : '  native workflow: not measured (no Python module in the build)');
  console.log(`  Node.js extractor.extractJSON()        ${against(nodeJson, native)}`);
  console.log(`  Node.js extractor.extract()            ${against(node, native)}  (+ the processed copy)`);
  console.log(`  hdri-lights.wasm                       ${(wasmBytes / 1024).toFixed(0).padStart(8)} KiB (${wasmBytes} bytes)`);
  const base = workflow ?? native;
  for (const [name, ms] of [['extractJSON()', nodeJson], ['extract()', node]]) {
    console.log(ms <= 2 * base ? `goal met: ${name} within 2 x the native ${workflow ? 'workflow' : 'extraction'}`
      : `GOAL MISSED: ${name} takes ${(ms / base).toFixed(2)} x the native ${workflow ? 'workflow' : 'extraction'} (goal: 2 x)`);
  }
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
