"""Figures of the hdri_lights Python module, each measured in one run.

    /usr/bin/python3 bench/python_bench.py [BUILD_DIR]     (default build/release)

threads  N files read and extracted one after another and then on N threads at once (each
         call its own instance, the GIL released while it reads and extracts): the ratio of
         the two wall times, beside the tool's batch --jobs 1 against --jobs N on the same
         files (what the machine allows at that moment), and the check that threads give the
         same JSON.
memory   the peak resident memory of one 8192 x 4096 extraction, each in a fresh process:
         the tool (C++) against the module from a path and from an array read with
         hdri_lights.read; the ratio Python / C++ should stay within 1.1.

The 8K image is the bundled sunset upscaled 8 times (pixel repetition), written once to a
temporary EXR; the thread images are the sunset upscaled 4 times, each scaled differently.
"""

import os
import pathlib
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build" / "release").resolve()
sys.path.insert(0, str(BUILD / "python"))

import numpy as np  # noqa: E402

import hdri_lights  # noqa: E402

TOOL = BUILD / "tools" / "hdri-lights"
SUNSET = ROOT / "data" / "hdri" / "sunset.exr"
THREADS = int(os.environ.get("THREADS", "4"))
REPETITIONS = int(os.environ.get("REPETITIONS", "5"))


def upscaled(factor):
    image = hdri_lights.read(SUNSET)
    return np.ascontiguousarray(np.repeat(np.repeat(image, factor, axis=0), factor, axis=1))


def timed(call):
    start = time.perf_counter()
    call()
    return time.perf_counter() - start


def bench_threads(folder):
    """Python threads against the tool's batch workers, on the same files in the same run, so
    that the tool shows what the machine allows at the moment."""
    base = upscaled(4)
    paths = []
    for i in range(THREADS):
        paths.append(folder / f"sunset-{i}.exr")
        hdri_lights.write(paths[-1], base * np.float32(1.0 + 0.25 * i))
    del base

    def in_a_row():
        return [hdri_lights.extract(path).to_json() for path in paths]

    def at_once():
        results = [None] * len(paths)

        def work(index):
            results[index] = hdri_lights.extract(paths[index]).to_json()

        threads = [threading.Thread(target=work, args=(i,)) for i in range(len(paths))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        assert results == expected, "threads gave other results"

    def batch(jobs):
        command = [str(TOOL), "batch", *map(str, paths), "--out", str(folder / f"out-{jobs}"),
                   "--jobs", str(jobs), "--force"]
        return lambda: subprocess.run(command, check=True, capture_output=True)

    expected = in_a_row()
    times = {"row": [], "threads": [], "batch 1": [], "batch N": []}
    for _ in range(REPETITIONS):  # interleaved, so that a change in load falls on all alike
        times["row"].append(timed(in_a_row))
        times["threads"].append(timed(at_once))
        times["batch 1"].append(timed(batch(1)))
        times["batch N"].append(timed(batch(THREADS)))
    median = {name: statistics.median(values) for name, values in times.items()}
    print(f"threads: {THREADS} files of 4096 x 2048 (read and extracted), median of {REPETITIONS}")
    print(f"  Python, one after another   {median['row'] * 1000:8.1f} ms")
    print(f"  Python, {THREADS} threads at once   {median['threads'] * 1000:8.1f} ms"
          f"   speed-up {median['row'] / median['threads']:5.2f} x")
    print(f"  tool, batch --jobs 1        {median['batch 1'] * 1000:8.1f} ms")
    print(f"  tool, batch --jobs {THREADS}        {median['batch N'] * 1000:8.1f} ms"
          f"   speed-up {median['batch 1'] / median['batch N']:5.2f} x")


def peak_kib(command):
    """The peak resident memory of `command` in KiB, from the kernel's account of the child."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    assert os.waitstatus_to_exitcode(status) == 0, command
    return usage.ru_maxrss


def bench_memory(folder):
    big = folder / "sunset-8k.exr"
    # Made in a child: a child's peak starts from its parent's peak at the fork, so this
    # process stays small until the measurements are done.
    subprocess.run([sys.executable, __file__, str(BUILD), "--write-8k", str(big)], check=True)
    python = [sys.executable, "-c"]
    imports = f"import sys; sys.path.insert(0, {str(BUILD / 'python')!r}); import hdri_lights\n"
    cases = {
        "C++: hdri-lights extract --json -": [str(TOOL), "extract", str(big), "--json", "-"],
        "Python: extract(path)": python + [imports + f"hdri_lights.extract({str(big)!r})"],
        "Python: extract(read(path))": python
        + [imports + f"hdri_lights.extract(hdri_lights.read({str(big)!r}))"],
        "Python: import only": python + [imports],
    }
    peaks = {name: peak_kib(command) for name, command in cases.items()}
    cpp = peaks["C++: hdri-lights extract --json -"]
    print("memory: one 8192 x 4096 RGB extraction per process, peak resident memory")
    for name, peak in peaks.items():
        print(f"  {name:36s} {peak:9,d} KiB  {peak / cpp:5.3f} x C++")


if __name__ == "__main__":
    if len(sys.argv) > 3 and sys.argv[2] == "--write-8k":
        hdri_lights.write(sys.argv[3], upscaled(8))
        sys.exit()
    print(f"{os.cpu_count()} CPUs, load {os.getloadavg()[0]:.1f}, {time.strftime('%Y-%m-%dT%H:%M:%S%z')}")
    with tempfile.TemporaryDirectory() as temporary:
        bench_memory(pathlib.Path(temporary))
        bench_threads(pathlib.Path(temporary))
