"""Catalogues of small generated HDRIs for the catalogue tests (Dask, Slurm, Kubernetes), and
what a run leaves in its output folder."""

import json
import os
import subprocess

import numpy as np

import hdri_lights

FORMATS = [".exr", ".hdr", ".pfm"]
FOLDERS = ["", "a", "b/c"]


def make_catalogue(root, count, width=128):
    """`count` skies with one to three suns each, in nested folders and the three formats."""
    height = width // 2
    relatives = []
    for i in range(count):
        sky = np.full((height, width, 3), [0.2, 0.25, 0.4], dtype=np.float32)
        for sun in range(i % 3 + 1):
            x, y = (17 * i + 41 * sun) % (width - 8), (5 * i + 13 * sun) % (height - 8)
            sky[y:y + 4, x:x + 6] = [20.0 + i, 18.0, 12.0 + sun]
        relative = os.path.join(FOLDERS[i % 3], f"sky-{i:03d}{FORMATS[i // 3 % 3]}")
        os.makedirs(os.path.dirname(root / relative) or root, exist_ok=True)
        hdri_lights.write(root / relative, sky)
        relatives.append(relative.replace(os.sep, "/"))
    return sorted(relatives)


def json_tree(out):
    files = {}
    for folder, _, names in os.walk(out):
        for name in names:
            if name.endswith(".json"):
                path = os.path.join(folder, name)
                with open(path, "rb") as file:
                    files[os.path.relpath(path, out).replace(os.sep, "/")] = file.read()
    return files


def output_tree(out):
    """Every file of `out` but the manifest, by relative path."""
    files = {}
    for folder, _, names in os.walk(out):
        for name in names:
            path = os.path.join(folder, name)
            if not name.startswith("hdri-lights-manifest"):
                with open(path, "rb") as file:
                    files[os.path.relpath(path, out).replace(os.sep, "/")] = file.read()
    return files


def tree_differences(out, reference):
    """The files of `out` and `reference` (manifests aside) that are in one alone or differ, by
    relative path: a short failure message where the trees themselves are megabytes."""
    written, expected = output_tree(out), output_tree(reference)
    return {"only in the output": sorted(written.keys() - expected.keys()),
            "missing": sorted(expected.keys() - written.keys()),
            "different": sorted(name for name in written.keys() & expected.keys()
                                if written[name] != expected[name])}


def modified(out):
    return {name: os.stat(os.path.join(out, name)).st_mtime_ns for name in output_tree(out)}


def manifest(out):
    with open(os.path.join(out, "hdri-lights-manifest.jsonl"), encoding="utf-8") as file:
        return [json.loads(line) for line in file]


def batch(tool, *arguments):
    return subprocess.run([tool, "batch", *map(str, arguments)], capture_output=True, text=True)
