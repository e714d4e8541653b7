"""Files per second over a catalogue of small generated HDRIs, each way measured in one run.

    /usr/bin/python3 bench/catalogue_bench.py [BUILD_DIR] [--files N] [--size WxH]
                                              [--large-files N]

    (default build/release, 2000 files of 512 x 256 in 30 folders, EXR, HDR and PFM; 4 of
    8192 x 4096 for the per-file figures of a large catalogue)

loop        one `hdri-lights extract FILE --json OUT` process per file, one after another: what a
            shell loop over a folder does
batch -j 1  `hdri-lights batch IN --out OUT --jobs 1`
batch -j J  the same with --jobs 1, 2, 4, ... up to the cores (J = nproc last)
dask        `hdri_lights.dask.run_catalogue` on a LocalCluster of nproc worker processes, one
            thread each, inputs grouped into tasks by pixels (the cluster's start-up timed
            apart, not in the rate), on its fresh workers and again on the running cluster,
            taking turns with batch --jobs nproc (--rounds, the best of each compared; goal:
            Dask within 1.2 x of batch's time)
resume      `batch --jobs nproc` again over its own outputs: every file up to date
slurm       three tasks of a job array (`sbatch --array=0-2 --cpus-per-task=nproc/3`, each
            `batch --shard auto --jobs "$SLURM_CPUS_PER_TASK"`) on a cluster of this machine
            that scripts/slurm-cluster starts (as root; skipped, saying why, when it cannot),
            timed from the submission to the end of the last task
large       8K OpenEXR files of noise (half floats, ZIP: what a camera's HDRI compresses to),
            `batch --jobs 1` and `--jobs nproc` over them: seconds per file, bytes read per
            file and the peak memory of one job, the figures a large catalogue's time is
            reckoned from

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
    parser.add_argument("--rounds", type=int, default=3,
                        help="alternating runs of batch --jobs nproc and Dask, the best counted")
    parser.add_argument("--large-files", type=int, default=4,
                        help="8192 x 4096 files for the per-file figures (0: none)")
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


def timed(command, **keywords):
    start = time.perf_counter()
    completed = subprocess.run(command, capture_output=True, text=True, **keywords)
    seconds = time.perf_counter() - start
    if completed.returncode != 0:
        sys.exit(f"{' '.join(map(str, command))} failed:\n{completed.stderr[-2000:]}")
    return seconds


def slurm_array_seconds(tool, inputs, out, work, cores):
    """Seconds from submitting a three-task array to the end of its last task, or the reason
    it could not run."""
    cluster = work / "slurm"
    script = ROOT / "scripts" / "slurm-cluster"
    started = subprocess.run([script, "start", cluster], capture_output=True, text=True)
    if started.returncode != 0:
        return started.stderr.strip().splitlines()[0]
    environment = dict(os.environ, SLURM_CONF=str(cluster / "slurm.conf"),
                       PATH=f"{tool.parent}{os.pathsep}{os.environ['PATH']}")
    try:
        (work / "array.sbatch").write_text(
            "#!/bin/bash\n"
            f'hdri-lights batch {inputs} --out {out} --shard auto --jobs "$SLURM_CPUS_PER_TASK"\n')
        start = time.perf_counter()
        submitted = subprocess.run(
            ["sbatch", "--parsable", "--array=0-2", f"--cpus-per-task={max(cores // 3, 1)}",
             f"--output={work}/slurm-%A_%a.log", work / "array.sbatch"],
            capture_output=True, text=True, env=environment, check=True)
        job = submitted.stdout.strip()
        while subprocess.run(["squeue", "-h", "-j", job], capture_output=True, text=True,
                             env=environment).stdout.strip():
            time.sleep(0.02)
        return time.perf_counter() - start
    finally:
        subprocess.run([script, "stop", cluster], capture_output=True)


def peak_kib(command):
    """The largest resident set of `command`, as the kernel counts it for the only child of
    a fresh process (this one's children have already run larger commands)."""
    measure = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], check=True, "
               "capture_output=True); print(resource.getrusage(resource.RUSAGE_CHILDREN)"
               ".ru_maxrss)")
    done = subprocess.run([sys.executable, "-c", measure, *map(str, command)],
                          capture_output=True, text=True, check=True)
    return int(done.stdout)


def large_figures(tool, work, count, cores):
    """Per-file seconds, bytes and one job's peak memory for 8K inputs."""
    import numpy as np

    import hdri_lights

    folder = work / "large"
    folder.mkdir()
    random = np.random.default_rng(5)
    for i in range(count):
        sky = random.uniform(0.05, 2.0, size=(4096, 8192, 3)).astype(np.float32)
        sky[1000:1012, 3000 + 500 * i:3016 + 500 * i] = 5000.0
        hdri_lights.write(folder / f"sky-{i}.exr", sky, pixel_type="half")
    size = sum(path.stat().st_size for path in folder.iterdir()) / count
    one = timed([tool, "batch", folder, "--out", work / "large-1", "--jobs", "1"]) / count
    all_cores = timed([tool, "batch", folder, "--out", work / "large-n", "--jobs",
                       str(min(cores, count))]) / count
    peak = peak_kib([tool, "batch", folder / "sky-0.exr", "--out", work / "large-peak",
                     "--jobs", "1"])
    return size, one, all_cores, peak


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

        seconds = slurm_array_seconds(tool, inputs, work / "slurm-out", work, cores)
        if isinstance(seconds, str):
            print(f"slurm: not measured: {seconds}")
        else:
            rates[f"slurm, 3 array tasks of --jobs {max(cores // 3, 1)}"] = (options.files /
                                                                           seconds)

        from distributed import Client

        from hdri_lights.dask import _local_cluster, run_catalogue

        def dask_seconds(client, out):
            start = time.perf_counter()
            summary = run_catalogue(inputs, out, client=client, progress=False)
            assert summary["done"] == options.files, summary
            return time.perf_counter() - start

        # The machine may be shared: batch and Dask take turns and the best of each counts.
        # batch runs with no cluster beside it (its idle processes cost batch up to 3 x here);
        # each round starts a cluster (not timed) and runs Dask on it twice: on the fresh
        # workers, which import the package with their first task, then as a running cluster
        batch_times, fresh_times, dask_times, startups = [], [], [], []
        for run in range(options.rounds):
            batch_times.append(timed([tool, "batch", inputs, "--out", work / f"batch-again-{run}",
                                      "--jobs", str(cores)]))
            start = time.perf_counter()
            cluster = _local_cluster(cores)
            client = Client(cluster)
            client.wait_for_workers(cores)
            startups.append(time.perf_counter() - start)
            fresh_times.append(dask_seconds(client, work / f"dask-fresh-{run}"))
            dask_times.append(dask_seconds(client, work / f"dask-{run}"))
            client.close()
            cluster.close()
        best = f"best of {options.rounds}, taking turns"
        rates[f"batch --jobs {cores}, {best}"] = options.files / min(batch_times)
        rates[f"dask, {cores} fresh workers, {best}"] = options.files / min(fresh_times)
        rates[f"dask, {cores} workers running, {best}"] = options.files / min(dask_times)
        startup = min(startups)
        same = json_tree(work / "dask-fresh-0") == json_tree(work / f"batch-{cores}")

        loop = rates["loop (one extract per file)"]
        single = rates["batch --jobs 1"]
        print(f"load average {os.getloadavg()[0]:.1f} at the end; dask cluster start-up "
              f"{startup:.1f} s (not in its rate); dask JSON == batch JSON: {same}")
        print(f"{'':52} {'files/s':>9} {'x loop':>8} {'x batch -j1':>12}")
        for name, rate in rates.items():
            print(f"{name:52} {rate:9.1f} {rate / loop:8.2f} {rate / single:12.2f}")
        for what, times in (("fresh", fresh_times), ("running", dask_times)):
            ratio = min(times) / min(batch_times)
            print(f"dask, {cores} {what} workers: {ratio:.2f} x the time of batch --jobs "
                  f"{cores} (goal: at most 1.2 x): {'met' if ratio <= 1.2 else 'MISSED'}")
        if options.large_files:
            size, one, all_cores, peak = large_figures(tool, work, options.large_files, cores)
            print(f"8192 x 4096, {options.large_files} files of {size / 1e6:.0f} MB: "
                  f"{one:.2f} s per file with --jobs 1, {all_cores:.2f} s per file with --jobs "
                  f"{min(cores, options.large_files)}; one job peaks at {peak * 1024 / 1e9:.2f} GB "
                  f"resident; {size / one / 1e6:.0f} MB/s read per job")
        if not same:
            sys.exit("the Dask driver's JSON differs from batch's")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
