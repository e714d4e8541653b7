// The npm package's extraction in Node.js beside the native one, in one run, and the size of
// its WebAssembly file. Both extract the benchmarks' generated 8K HDRI (bench/hdri_scene.h)
// with default settings on one thread: natively ExtractLights on a fresh instance
// (zok-extraction-bench's extract/8192x4096), in Node.js extractor.extract() from a
// Float32Array, which also copies the pixels in and the processed image out and runs the
// workflow's checks and the lights' quantities (extractJSON() beside it leaves the processed
// copy out). Goal: Node.js within 2x the native time.
//
//   node bench/web_bench.mjs [BUILD_DIR]
//
// BUILD_DIR (default build/release) must have been configured with -DZOK_BUILD_BENCHMARKS=ON
// and built; scripts/build-web and scripts/test-web (for three.js's EXRLoader) must have run.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, statSync } from 'node:fs';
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
  const ratio = node / native;
  const wasmBytes = statSync(path.join(packageDir, 'hdri-lights.wasm')).size;

  console.log(`8192 x 4096, default settings, one thread, median of ${repetitions}:`);
  console.log(`  native ExtractLights             ${native.toFixed(1).padStart(8)} ms`);
  console.log(`  Node.js extractor.extract()      ${node.toFixed(1).padStart(8)} ms  (${ratio.toFixed(2)} x native)`);
  console.log(`  Node.js extractor.extractJSON()  ${nodeJson.toFixed(1).padStart(8)} ms  (${(nodeJson / native).toFixed(2)} x native; no processed copy)`);
  console.log(`  hdri-lights.wasm                 ${(wasmBytes / 1024).toFixed(0).padStart(8)} KiB (${wasmBytes} bytes)`);
  console.log(ratio <= 2 ? 'goal met: Node.js within 2 x the native extraction'
    : `GOAL MISSED: Node.js takes ${ratio.toFixed(2)} x the native extraction (goal: 2 x)`);
} finally {
  rmSync(scratch, { recursive: true, force: true });
}
