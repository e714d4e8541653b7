"""A catalogue of HDRIs on a Dask cluster: one task per file, the outputs of `hdri-lights batch`.

    python3 -m hdri_lights.dask IN... --out OUT [--scheduler ADDRESS | --local-workers N]
                                [--force] [extraction options, as the tool's]

or from Python:

    from hdri_lights.dask import run_catalogue
    summary = run_catalogue(["/shared/hdris"], "/shared/lights", scheduler="tcp://head:8786",
                            lights=4)

The inputs are listed as `hdri-lights batch` lists them (every .exr, .hdr, .pic and .pfm file
below the folders named, sorted by relative path). Each task gets a path only: its worker reads
the file itself from the folder the machines share, extracts with hdri_lights.extract, writes
OUT/<relative path>.json atomically (the JSON batch writes, byte for byte) and returns a small
dict, so no pixels pass through the scheduler. An input whose JSON records its present size
and modification time, the same settings and tool version is skipped, by the tool's own check,
so batch and this driver resume each other's runs. The client writes one manifest line per
input as it ends (OUT/hdri-lights-manifest.jsonl, the lines batch writes). A worker lost during
its task (killed, out of memory, its machine gone) is replaced by Dask, which runs the task
again elsewhere: the file is written whole or not at all, so nothing is lost or doubled.
"""

import argparse
import os
import sys
import time
import uuid

from . import _core
from ._core import extract

__all__ = ["process_input", "run_catalogue", "main"]

MANIFEST_NAME = _core._manifest_name()


def process_input(source, relative, out, force=False, settings=None):
    """Does one input on the worker that runs it; returns its manifest entry as a dict
    (path, status "done" / "skipped" / "failed", error, lights, ms). Never raises for the
    input's own failure: that is a "failed" entry, not a task Dask should retry."""
    settings = dict(settings or {})
    start = time.monotonic()
    entry = {"path": relative, "status": "failed", "error": "", "lights": 0, "ms": 0}
    json_path = _core._json_path(os.fspath(out), relative)
    try:
        lights = None if force else _core._up_to_date(source, json_path, **settings)
        if lights is not None:
            entry.update(status="skipped", lights=lights)
        else:
            # The input as it is before it is read: should it change meanwhile, the next run
            # sees another file and does it again
            stamp = _core._input_stamp(source)
            if stamp is None:
                raise FileNotFoundError(f"{source}: cannot read the file's size and time")
            extraction = extract(source, **settings)
            text = _core._with_input_stamp(extraction.to_json(source), stamp)
            os.makedirs(os.path.dirname(json_path) or ".", exist_ok=True)
            _core._write_text(json_path, text)
            entry.update(status="done", lights=len(extraction.lights))
    except Exception as error:  # each input stands alone, as in batch
        entry["error"] = str(error)
    entry["ms"] = int((time.monotonic() - start) * 1000)
    return entry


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
    return {"path": relative, "status": "failed", "error": message, "lights": 0, "ms": 0}


def run_catalogue(inputs, out, *, client=None, scheduler=None, local_workers=None,
                  force=False, progress=True, **settings):
    """Extracts the lights of every HDRI of `inputs` (files and folders) into `out` on a Dask
    cluster: `client` (a distributed.Client), else the scheduler at `scheduler`, else a
    LocalCluster of `local_workers` processes (default: one per core), one thread each.
    `settings` are hdri_lights.extract's keywords. Returns {"done", "skipped", "failed": counts,
    "entries": the manifest entries in the order they ended}. ValueError / TypeError for
    inputs or settings the tool refuses, before any task starts."""
    from distributed import Client, LocalCluster, as_completed

    if isinstance(inputs, (str, bytes, os.PathLike)):
        inputs = [inputs]
    out = os.fspath(out)
    if client is not None and (scheduler or local_workers):
        raise ValueError("give client, scheduler or local_workers, not several")
    if scheduler and local_workers:
        raise ValueError("give scheduler or local_workers, not both")
    if local_workers is not None and local_workers < 1:
        raise ValueError(f"local_workers: must be at least 1, got {local_workers}")
    _core._settings_record(**settings)  # refused here rather than in every task
    catalogue = _core._list_catalogue([os.fspath(path) for path in inputs])
    if not catalogue:
        raise ValueError("no input images found")
    if os.path.exists(out) and not os.path.isdir(out):
        raise ValueError(f"out: {out} is not a directory")

    owned = []
    if client is None:
        if scheduler:
            client = Client(scheduler)
        else:
            cluster = LocalCluster(n_workers=local_workers or os.cpu_count(),
                                   threads_per_worker=1, processes=True,
                                   dashboard_address=None)
            owned.append(cluster)
            client = Client(cluster)
        owned.insert(0, client)
    try:
        # Keys of this run alone: a key the scheduler still holds would give its old result
        run = uuid.uuid4().hex
        futures = {}
        for index, (source, relative) in enumerate(catalogue):
            future = client.submit(process_input, source, relative, out, force, settings,
                                   key=f"hdri-lights-{run}-{index}", pure=False)
            futures[future] = relative
        os.makedirs(out, exist_ok=True)
        reporter = _Progress(len(catalogue)) if progress else None
        entries = []
        with open(os.path.join(out, MANIFEST_NAME), "w", encoding="utf-8") as manifest:
            for future in as_completed(futures):
                try:
                    entry = future.result()
                except Exception as error:  # KilledWorker: lost more often than allowed
                    entry = _lost(futures[future], error)
                manifest.write(_core._manifest_line(**entry))
                manifest.flush()
                entries.append(entry)
                if reporter:
                    reporter.report(entry)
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


def main(argv=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m hdri_lights.dask",
        description="Extract the lights of a catalogue of HDRIs on a Dask cluster, writing "
                    "what hdri-lights batch writes (JSON only).")
    parser.add_argument("inputs", nargs="+", metavar="IN", help="HDRI files and folders")
    parser.add_argument("--out", required=True, metavar="OUT", help="folder for the outputs")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running scheduler, e.g. tcp://head:8786")
    where.add_argument("--local-workers", type=int, metavar="N",
                       help="a local cluster of N worker processes (default: one per core)")
    parser.add_argument("--force", action="store_true",
                        help="redo inputs that are up to date")
    _settings_arguments(parser)
    arguments = vars(parser.parse_args(argv))
    inputs, out = arguments.pop("inputs"), arguments.pop("out")
    scheduler, local_workers = arguments.pop("scheduler"), arguments.pop("local_workers")
    force = arguments.pop("force")
    settings = {key: value for key, value in arguments.items() if value is not None}
    try:
        summary = run_catalogue(inputs, out, scheduler=scheduler, local_workers=local_workers,
                                force=force, **settings)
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
