"""A catalogue of HDRIs on a Dask cluster, with the outputs of `hdri-lights batch`.

    python3 -m hdri_lights.dask IN... --out OUT [--scheduler ADDRESS | --scheduler-file FILE |
                                --local-workers N] [--task-pixels N] [--force]
                                [extraction and output options, as batch's]

or from Python:

    from hdri_lights.dask import run_catalogue
    summary = run_catalogue(["/shared/hdris"], "/shared/lights", scheduler="tcp://head:8786",
                            outputs={"processed": True, "previews": True}, lights=4)

The inputs are listed as `hdri-lights batch` lists them (every .exr, .hdr, .pic and .pfm file
below the folders named, sorted by relative path), their paths and the output folder made
absolute first, since a worker resolves a relative path against its own folder. Consecutive
inputs go into one task up to a number of pixels (read from each file's header), so small
files do not pay a task's overhead each, and a large one is a task of its own. A task gets
paths only: its worker reads each file itself from the folder the machines share and does it
with batch's own code, which writes OUT/<relative path>.json and, as asked, the processed
image, preview and exports beside it (outputs=dict(processed=True, previews=True, gltf=True,
pixel_type="half", ...), or the tool's options on the command line), each atomically and byte
for byte as batch writes them, and returns small dicts, so no pixels pass through the
scheduler. An input is skipped when its outputs are up to date by batch's rules (the JSON
records the input's present size and modification time, the same settings and tool version;
every other file asked for is there, newer than the input and of the format asked for), so
batch and this driver resume each other's runs. The client writes one manifest line per input
as its task ends (OUT/hdri-lights-manifest.jsonl, the lines batch writes). A worker lost during
its task (killed, out of memory, its machine gone) is replaced by Dask, which runs the task
again elsewhere: each file is written whole or not at all, and the inputs the lost worker had
finished are found up to date, so nothing is lost or doubled.
"""

import argparse
import os
import sys
import time
import uuid

from . import _core
from ._core import extract

__all__ = ["process_input", "process_inputs", "run_catalogue", "main"]

MANIFEST_NAME = _core._manifest_name()

# Pixels per task: a 512 x 256 file is done in about 2 ms and a task costs a few ms of
# scheduling, so a task of 16 Mpixels (two 4K images, half an 8K one) spends a few per cent on
# its overhead; an image larger than that is a task of its own.
TASK_PIXELS = 16 * 1024 * 1024
# Tasks per worker at least, while the catalogue allows, so that the last tasks to end are
# small beside the run and the workers finish together.
TASKS_PER_WORKER = 4
MISSING_DISTRIBUTED = ("hdri_lights.dask: needs Dask distributed, which {python} cannot "
                       "import: install Debian's python3-distributed (apt-get install "
                       "python3-distributed) and run it with /usr/bin/python3")


def process_input(source, relative, out, force=False, settings=None, outputs=()):
    """Does one input on the worker that runs it, with batch's own code: skipped when its
    outputs are up to date, else read, extracted and written. `outputs` are batch's output
    options as typed (see output_arguments). Returns its manifest entry as a dict (path,
    status "done" / "skipped" / "failed", error, lights, ms, warnings). Never raises for
    the input's own failure: that is a "failed" entry, not a task Dask should retry."""
    start = time.monotonic()
    status, message, lights, warnings = _core._process_input(
        "process_input()", os.fspath(source), relative, os.fspath(out), force, list(outputs),
        **dict(settings or {}))
    return {"path": relative, "status": status, "error": message if status == "failed" else "",
            "lights": lights, "ms": int((time.monotonic() - start) * 1000),
            "warnings": warnings}


def process_inputs(items, out, force=False, settings=None, outputs=()):
    """process_input for each (source, relative path) of `items`, one after another on the
    worker that runs the task; their manifest entries, in that order."""
    return [process_input(source, relative, out, force, settings, outputs)
            for source, relative in items]


def plan_tasks(catalogue, pixels, workers, task_pixels=TASK_PIXELS):
    """Consecutive entries of `catalogue` grouped into tasks of at most `task_pixels` pixels
    (`pixels[i]` for entry i; an entry larger alone is a task alone), smaller while that leaves
    fewer than TASKS_PER_WORKER tasks for each of `workers`."""
    total = sum(pixels)
    limit = max(1, min(task_pixels, total // (TASKS_PER_WORKER * max(workers, 1))))
    tasks, task, held = [], [], 0
    for entry, size in zip(catalogue, pixels):
        if task and held + size > limit:
            tasks.append(task)
            task, held = [], 0
        task.append(entry)
        held += size
    if task:
        tasks.append(task)
    return tasks


def output_arguments(**outputs):
    """batch's output options, as they would be typed, for keywords named after them (the
    module's table, as batch declares them): `processed` and `previews` (bool), the OpenEXR
    `pixel_type` ("float", "half") and `compression` ("none", "zip", "piz", "dwaa", "dwab"),
    `preview_width`, the exports `gltf`, `usda`, `ibl` and `blender` (bool, each needs the
    processed image, which it then writes), and their `aim`, `shapes` and `lux_scale`. A flag
    is given when true, an option when not None."""
    known = {name.replace("-", "_"): (name, is_flag)
             for name, is_flag, _, _ in _core._output_options()}
    arguments = []
    for keyword, value in outputs.items():
        if keyword not in known:
            raise TypeError(f"output_arguments() got an unexpected keyword argument '{keyword}'")
        name, is_flag = known[keyword]
        if is_flag:
            if value:
                arguments.append("--" + name)
        elif value is not None:
            text = repr(value) if isinstance(value, float) else str(value)
            arguments += ["--" + name, text]
    return arguments


class _Progress:
    """A line redrawn in place on a terminal, else one plain line per input, on stderr."""

    def __init__(self, total, stream=sys.stderr):
        self.total, self.ended, self.stream = total, 0, stream
        self.terminal = stream.isatty()
        self.start = time.monotonic()

    def report(self, entry):
        self.ended += 1
        status, path = entry["status"], entry["path"]
        what = f"{path}: {entry['error']}" if status == "failed" else path
        if not self.terminal:
            print(f"[{self.ended}/{self.total}] {status}: {what}", file=self.stream, flush=True)
            return
        if status == "failed":
            print(f"\r\x1b[Kfailed: {what}", file=self.stream)
        rate = self.ended / max(time.monotonic() - self.start, 1e-9)
        left = (self.total - self.ended) / rate
        print(f"\r\x1b[K{self.ended}/{self.total}, {rate:.1f} files/s, {left:.0f} s left  {path}",
              end="\n" if self.ended == self.total else "", file=self.stream, flush=True)


def _lost(relative, error):
    message = f"the task was lost with its worker too often ({type(error).__name__}: {error})"
    return {"path": relative, "status": "failed", "error": message, "lights": 0, "ms": 0,
            "warnings": []}


def _local_cluster(workers):
    """A cluster of `workers` processes on this machine, one thread each, every server of it
    (scheduler, workers, their nannies and HTTP servers) on loopback alone."""
    from distributed import LocalCluster

    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                        host="127.0.0.1", dashboard_address="127.0.0.1:0",
                        worker_dashboard_address="127.0.0.1:0")


def _quiet_shutdown_timeouts(client):
    """Keeps one message of Dask's own shutdown off standard error: closing a client can leave
    the timer of its batched link to the scheduler armed (tornado's with_timeout), which then
    fails a future nobody waits on any more, and asyncio reports "Future exception was never
    retrieved ... TimeoutError" under load. Everything else goes to the default handler."""
    def handler(loop, context):
        if not (context.get("message") == "Future exception was never retrieved"
                and isinstance(context.get("exception"), TimeoutError)):
            loop.default_exception_handler(context)

    client.loop.asyncio_loop.set_exception_handler(handler)


def run_catalogue(inputs, out, *, client=None, scheduler=None, scheduler_file=None,
                  local_workers=None, task_pixels=TASK_PIXELS, force=False, progress=True,
                  outputs=None, **settings):
    """Extracts the lights of every HDRI of `inputs` (files and folders) into `out` on a Dask
    cluster: `client` (a distributed.Client), else the scheduler at `scheduler` or named in
    `scheduler_file` (as `dask scheduler --scheduler-file` writes it), else a LocalCluster of
    `local_workers` processes (default: one per core), one thread each, on loopback.
    Relative paths are taken from this process's folder and passed on absolute. Inputs go
    into tasks of about `task_pixels` pixels. `settings` are hdri_lights.extract's keywords;
    `outputs` a dict of keywords for output_arguments (processed image, previews, exports: by
    default the JSON alone). Returns {"done", "skipped", "failed": counts, "entries": the
    manifest entries in the order they ended}. ValueError / TypeError for inputs or settings
    the tool refuses, before any task starts."""
    from distributed import Client, as_completed

    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]
    given = [name for name, value in (("client", client), ("scheduler", scheduler),
                                      ("scheduler_file", scheduler_file),
                                      ("local_workers", local_workers)) if value]
    if len(given) > 1:
        raise ValueError(f"give one of client, scheduler, scheduler_file and local_workers, "
                         f"not {' and '.join(given)}")
    if local_workers is not None and local_workers < 1:
        raise ValueError(f"local_workers: must be at least 1, got {local_workers}")
    if task_pixels < 1:
        raise ValueError(f"task_pixels: must be at least 1, got {task_pixels}")
    # The workers run in folders of their own
    inputs = [os.path.abspath(os.fspath(path)) for path in inputs]
    out = os.path.abspath(os.fspath(out))
    catalogue = _core._list_catalogue(inputs)
    # Refused here rather than in every task
    arguments = output_arguments(**(outputs or {}))
    _core._check_outputs("run_catalogue()", inputs, out, arguments, **settings)
    if not catalogue:
        raise ValueError("no input images found")
    if os.path.exists(out) and not os.path.isdir(out):
        raise ValueError(f"out: {out} is not a directory")

    pixels = _core._header_pixels([source for source, _ in catalogue])
    owned = []
    if client is None:
        if scheduler or scheduler_file:
            client = Client(scheduler, scheduler_file=scheduler_file)
        else:
            workers = local_workers or os.cpu_count()
            cluster = _local_cluster(workers)
            owned.append(cluster)
            client = Client(cluster)
        owned.insert(0, client)
        _quiet_shutdown_timeouts(client)
    try:
        workers = len(client.scheduler_info()["workers"])
        tasks = plan_tasks(catalogue, pixels, workers, task_pixels)
        # Keys of this run alone: a key the scheduler still holds would give its old result
        run = uuid.uuid4().hex
        futures = {}
        for index, items in enumerate(tasks):
            future = client.submit(process_inputs, items, out, force, settings, arguments,
                                   key=f"hdri-lights-{run}-{index}", pure=False)
            futures[future] = items
        os.makedirs(out, exist_ok=True)
        reporter = _Progress(len(catalogue)) if progress else None
        entries = []
        with open(os.path.join(out, MANIFEST_NAME), "w", encoding="utf-8") as manifest:
            for future in as_completed(futures):
                try:
                    ended = future.result()
                except Exception as error:  # KilledWorker: lost more often than allowed
                    ended = [_lost(relative, error) for _, relative in futures[future]]
                for entry in ended:
                    manifest.write(_core._manifest_line(**entry))
                    entries.append(entry)
                    if reporter:
                        reporter.report(entry)
                manifest.flush()
            futures.clear()
    finally:
        for resource in owned:
            resource.close()
    counts = {status: sum(e["status"] == status for e in entries)
              for status in ("done", "skipped", "failed")}
    return {**counts, "entries": entries}


def _settings_arguments(parser):
    """The tool's extraction options, from the settings table every front shares; values are
    passed on as the text typed, so they read exactly as the tool reads them."""
    group = parser.add_argument_group("extraction options (as hdri-lights batch)")
    for name, kind, value_name, help_text in _core._settings_table():
        option = "--" + name
        keyword = name.replace("-", "_")
        if kind == "flag":
            group.add_argument(option, dest=keyword, action="store_true", default=None,
                               help=help_text)
        elif kind == "rotations":
            group.add_argument(option, dest=keyword, action="append", metavar=value_name,
                               help=help_text)
        else:
            group.add_argument(option, dest=keyword, metavar=value_name, help=help_text)


def _output_options(parser):
    """batch's output options, named and explained as the tool declares them; returns their
    keywords."""
    group = parser.add_argument_group("outputs beside each JSON (as hdri-lights batch)")
    keywords = []
    for option, is_flag, value_name, help_text in _core._output_options():
        keyword = option.replace("-", "_")
        if is_flag:
            group.add_argument("--" + option, dest=keyword, action="store_true", default=None,
                               help=help_text)
        else:
            group.add_argument("--" + option, dest=keyword, metavar=value_name, help=help_text)
        keywords.append(keyword)
    return keywords


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m hdri_lights.dask",
        description="Extract the lights of a catalogue of HDRIs on a Dask cluster, writing "
                    "what hdri-lights batch writes.")
    parser.add_argument("inputs", nargs="+", metavar="IN", help="HDRI files and folders")
    parser.add_argument("--out", required=True, metavar="OUT", help="folder for the outputs")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running scheduler, e.g. tcp://head:8786")
    where.add_argument("--scheduler-file", metavar="FILE",
                       help="a running scheduler's file, as dask scheduler --scheduler-file "
                            "writes it")
    where.add_argument("--local-workers", type=int, metavar="N",
                       help="a local cluster of N worker processes (default: one per core)")
    parser.add_argument("--task-pixels", type=int, default=TASK_PIXELS, metavar="N",
                        help="pixels of consecutive inputs one task does, read from their "
                             f"headers (default {TASK_PIXELS}; a larger input is a task alone)")
    parser.add_argument("--force", action="store_true",
                        help="redo inputs that are up to date")
    _settings_arguments(parser)
    output_keywords = _output_options(parser)
    arguments = vars(parser.parse_args(argv))
    outputs = {key: arguments.pop(key) for key in output_keywords}
    outputs = {key: value for key, value in outputs.items() if value is not None}
    inputs, out = arguments.pop("inputs"), arguments.pop("out")
    where = {key: arguments.pop(key) for key in ("scheduler", "scheduler_file", "local_workers")}
    force, task_pixels = arguments.pop("force"), arguments.pop("task_pixels")
    settings = {key: value for key, value in arguments.items() if value is not None}
    try:
        import distributed  # noqa: F401  (only to say so at once when it is missing)
    except ImportError:
        print(MISSING_DISTRIBUTED.format(python=sys.executable), file=sys.stderr)
        return 2
    try:
        summary = run_catalogue(inputs, out, **where, task_pixels=task_pixels, force=force,
                                outputs=outputs, **settings)
    except (ValueError, TypeError) as error:
        print(f"hdri_lights.dask: {error}", file=sys.stderr)
        return 2
    failed = [e["path"] for e in summary["entries"] if e["status"] == "failed"]
    total = len(summary["entries"])
    line = (f"dask: {total} input{'' if total == 1 else 's'}, {summary['done']} written, "
            f"{summary['skipped']} up to date, {summary['failed']} failed")
    print(line + (": " + " ".join(failed) if failed else ""), file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    # The tasks refer to the package's module, which every worker imports, not to __main__
    from hdri_lights.dask import main as package_main

    sys.exit(package_main())
