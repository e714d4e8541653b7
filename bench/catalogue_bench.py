"""Files per second over a catalogue of small generated HDRIs, each way measured in one run.

    /usr/bin/python3 bench/catalogue_bench.py [BUILD_DIR] [--files N] [--size WxH]

    (default build/release, 2000 files of 512 x 256 in 30 folders, EXR, HDR and PFM)

loop        one `hdri-lights extract FILE --json OUT` process per file, one after another: what a
            shell loop over a folder does
batch -j 1  `hdri-lights batch IN --out OUT --jobs 1`
batch -j J  the same with --jobs 1, 2, 4, ... up to the cores (J = nproc last)
dask        `hdri_lights.dask.run_catalogue` on a LocalCluster of nproc worker processes, one
            thread each, inputs grouped into tasks by pixels (the cluster's start-up timed
            apart, not in the rate), and its time against batch --jobs nproc's (goal 1.2 x)
resume      `batch --jobs nproc` again over its own outputs: every file up to date

Every run writes into a fresh output folder; the JSON trees of batch and Dask are checked to
be identical. The ratios are against the loop and against batch --jobs 1 of the same run. The
machine may be shared: the load average at the start and end is printed beside the figures.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default=str(ROOT / "build" / "release"))
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--size", default="512x256")
    parser.add_argument("--loop-files", type=int, default=200,
                        help="files timed for the process-per-file loop (its rate is per file)")
    return parser.parse_args()


def make_catalogue(root, count, width, height):
    import numpy as np

    import hdri_lights

    formats = [".exr", ".hdr", ".pfm"]
    random = np.random.default_rng(17)
    for i in range(count):
        sky = np.full((height, width, 3), [0.2, 0.25, 0.4], dtype=np.float32)
        sky *= random.uniform(0.5, 1.5, size=(height, 1, 1)).astype(np.float32)
        for sun in range(i % 3 + 1):
            x, y = random.integers(0, width - 8), random.integers(0, height // 2)
            sky[y:y + 4, x:x + 6] = [20.0 + i % 50, 18.0, 12.0 + sun]
        folder = root / f"set-{i % 30:02d}"
        folder.mkdir(parents=True, exist_ok=True)
        hdri_lights.write(folder / f"sky-{i:05d}{formats[i % 3]}", sky)


def json_tree(out):
    files = {}
    for path in pathlib.Path(out).rglob("*.json"):
        files[path.relative_to(out).as_posix()] = path.read_bytes()
    return files


def timed(command):
    start = time.perf_counter()
    completed = subprocess.run(command, capture_output=True, text=True)
    seconds = time.perf_counter() - start
    if completed.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed:\n{completed.stderr[-2000:]}")
    return seconds


def main():
    options = arguments()
    build = pathlib.Path(options.build).resolve()
    tool = build / "tools" / "hdri-lights"
    sys.path.insert(0, str(build / "python"))
    os.environ["PYTHONPATH"] = os.pathsep.join([str(build / "python"),
                                                os.environ.get("PYTHONPATH", "")])
    width, height = map(int, options.size.split("x"))
    cores = os.cpu_count()
    work = pathlib.Path(tempfile.mkdtemp(prefix="hdri-lights-catalogue-"))
    try:
        inputs = work / "in"
        start = time.perf_counter()
        make_catalogue(inputs, options.files, width, height)
        print(f"catalogue: {options.files} files of {width} x {height} in 30 folders "
              f"({time.perf_counter() - start:.1f} s to make); {cores} cores; "
              f"load average {os.getloadavg()[0]:.1f} at the start")
        rates = {}

        files = sorted(p for p in inputs.rglob("*") if p.is_file())[:options.loop_files]
        loop_out = work / "loop"
        loop_out.mkdir()
        start = time.perf_counter()
        for index, path in enumerate(files):
            subprocess.run([tool, "extract", path, "--json", loop_out / f"{index}.json"],
                           check=True, capture_output=True)
        rates["loop (one extract per file)"] = len(files) / (time.perf_counter() - start)

        jobs = [1]
        while jobs[-1] * 2 < cores:
            jobs.append(jobs[-1] * 2)
        jobs.append(cores)
        for count in jobs:
            out = work / f"batch-{count}"
            seconds = timed([tool, "batch", inputs, "--out", out, "--jobs", str(count)])
            rates[f"batch --jobs {count}"] = options.files / seconds
        seconds = timed([tool, "batch", inputs, "--out", work / f"batch-{cores}", "--jobs",
                         str(cores)])
        rates[f"batch --jobs {cores}, all up to date"] = options.files / seconds

        from distributed import Client, LocalCluster

        from hdri_lights.dask import run_catalogue

        start = time.perf_counter()
        cluster = LocalCluster(n_workers=cores, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
        client.wait_for_workers(cores)
        startup = time.perf_counter() - start
        start = time.perf_counter()
        summary = run_catalogue(inputs, work / "dask", client=client, progress=False)
        seconds = time.perf_counter() - start
        client.close()
        cluster.close()
        assert summary["done"] == options.files, summary
        rates[f"dask, {cores} local worker processes"] = options.files / seconds
        same = json_tree(work / "dask") == json_tree(work / f"batch-{cores}")

        loop = rates["loop (one extract per file)"]
        single = rates["batch --jobs 1"]
        print(f"load average {os.getloadavg()[0]:.1f} at the end; dask cluster start-up "
              f"{startup:.1f} s (not in its rate); dask JSON == batch JSON: {same}")
        print(f"{'':40} {'files/s':>9} {'x loop':>8} {'x batch -j1':>12}")
        for name, rate in rates.items():
            print(f"{name:40} {rate:9.1f} {rate / loop:8.2f} {rate / single:12.2f}")
        dask_rate = rates[f"dask, {cores} local worker processes"]
        ratio = rates[f"batch --jobs {cores}"] / dask_rate
        print(f"dask with {cores} workers takes {ratio:.2f} x the time of batch --jobs {cores} "
              f"(goal: at most 1.2 x): {'met' if ratio <= 1.2 else 'MISSED'}")
        if not same:
            sys.exit("the Dask driver's JSON differs from batch's")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
