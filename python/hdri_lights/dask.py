"""A catalogue of HDRIs on a Dask cluster: one task per file, the outputs of `hdri-lights batch`.

    python3 -m hdri_lights.dask IN... --out OUT [--scheduler ADDRESS | --local-workers N]
                                [--force] [extraction and output options, as batch's]

or from Python:

    from hdri_lights.dask import run_catalogue
    summary = run_catalogue(["/shared/hdris"], "/shared/lights", scheduler="tcp://head:8786",
                            outputs={"processed": True, "previews": True}, lights=4)

The inputs are listed as `hdri-lights batch` lists them (every .exr, .hdr, .pic and .pfm file
below the folders named, sorted by relative path). Each task gets a path only: its worker reads
the file itself from the folder the machines share and does it with batch's own code, which
writes OUT/<relative path>.json and, as asked, the processed image, preview and exports beside
it (outputs=dict(processed=True, previews=True, gltf=True, pixel_type="half", ...), or the
tool's options on the command line), each atomically and byte for byte as batch writes them,
and returns a small dict, so no pixels pass through the scheduler. An input is skipped when its
outputs are up to date by batch's rules (the JSON records the input's present size and
modification time, the same settings and tool version; every other file asked for is there,
newer than the input and of the format asked for), so batch and this driver resume each
other's runs. The client writes one manifest line per input as it ends
(OUT/hdri-lights-manifest.jsonl, the lines batch writes). A worker lost during its task
(killed, out of memory, its machine gone) is replaced by Dask, which runs the task again
elsewhere: each file is written whole or not at all, so nothing is lost or doubled.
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


def process_input(source, relative, out, force=False, settings=None, outputs=()):
    """Does one input on the worker that runs it, with batch's own code: skipped when its
    outputs are up to date, else read, extracted and written. `outputs` are batch's output
    options as typed (see output_arguments). Returns its manifest entry as a dict (path,
    status "done" / "skipped" / "failed", error, lights, ms, warnings, notes). Never raises for
    the input's own failure: that is a "failed" entry, not a task Dask should retry."""
    start = time.monotonic()
    status, message, lights, warnings, notes = _core._process_input(
        "process_input()", os.fspath(source), relative, os.fspath(out), force, list(outputs),
        **dict(settings or {}))
    return {"path": relative, "status": status, "error": message if status == "failed" else "",
            "lights": lights, "ms": int((time.monotonic() - start) * 1000),
            "warnings": warnings, "notes": notes}


def output_arguments(*, processed=False, previews=False, pixel_type=None, compression=None,
                     preview_width=None, gltf=False, usda=False, ibl=False, blender=False,
                     aim=None, lux_scale=None):
    """batch's output options, as they would be typed, for these keywords: `processed` and
    `previews` (bool), the OpenEXR `pixel_type` ("float", "half") and `compression` ("none",
    "zip", "piz", "dwaa", "dwab"), `preview_width`, the exports `gltf`, `usda`, `ibl` and
    `blender` (bool, each needs the processed image, which it then writes), and their `aim`
    and `lux_scale`."""
    arguments = []
    for name, given in (("processed", processed), ("previews", previews), ("gltf", gltf),
                        ("usda", usda), ("ibl", ibl), ("blender", blender)):
        if given:
            arguments.append("--" + name)
    for name, value in (("pixel-type", pixel_type), ("compression", compression),
                        ("preview-width", preview_width), ("aim", aim),
                        ("lux-scale", lux_scale)):
        if value is not None:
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
            "warnings": [], "notes": []}


def run_catalogue(inputs, out, *, client=None, scheduler=None, local_workers=None,
                  force=False, progress=True, outputs=None, **settings):
    """Extracts the lights of every HDRI of `inputs` (files and folders) into `out` on a Dask
    cluster: `client` (a distributed.Client), else the scheduler at `scheduler`, else a
    LocalCluster of `local_workers` processes (default: one per core), one thread each.
    `settings` are hdri_lights.extract's keywords; `outputs` a dict of keywords for
    output_arguments (processed image, previews, exports: by default the JSON alone). Returns {"done", "skipped", "failed": counts,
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
    inputs = [os.fspath(path) for path in inputs]
    catalogue = _core._list_catalogue(inputs)
    # Refused here rather than in every task
    arguments = output_arguments(**(outputs or {}))
    _core._check_outputs("run_catalogue()", inputs, out, arguments, **settings)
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
                                   arguments, key=f"hdri-lights-{run}-{index}", pure=False)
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
    where.add_argument("--local-workers", type=int, metavar="N",
                       help="a local cluster of N worker processes (default: one per core)")
    parser.add_argument("--force", action="store_true",
                        help="redo inputs that are up to date")
    _settings_arguments(parser)
    output_keywords = _output_options(parser)
    arguments = vars(parser.parse_args(argv))
    outputs = {key: arguments.pop(key) for key in output_keywords}
    outputs = {key: value for key, value in outputs.items() if value is not None}
    inputs, out = arguments.pop("inputs"), arguments.pop("out")
    scheduler, local_workers = arguments.pop("scheduler"), arguments.pop("local_workers")
    force = arguments.pop("force")
    settings = {key: value for key, value in arguments.items() if value is not None}
    try:
        summary = run_catalogue(inputs, out, scheduler=scheduler, local_workers=local_workers,
                                force=force, outputs=outputs, **settings)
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
