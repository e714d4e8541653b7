"""The README's Kubernetes Indexed Job, as its pods run it: the manifest's command, word for
word, once for each completion index at once, in the folder of its workingDir, with
JOB_COMPLETION_INDEX set as the Job controller sets it. Together the shards name every input
once and write what one batch run writes; a pod started again for its index redoes nothing."""

import json
import os
import pathlib
import re
import subprocess

import yaml

from catalogue_files import make_catalogue, output_tree

SOURCE_DIR = pathlib.Path(os.environ.get("ZOK_SOURCE_DIR", pathlib.Path(__file__).parents[2]))


def body_holding(manifest_object, field):
    """The one mapping of a Kubernetes object that holds FIELD: the object's body."""
    (body,) = [value for value in manifest_object.values()
               if isinstance(value, dict) and field in value]
    return body


def readme_job():
    readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    job = next(yaml.safe_load(block) for block in re.findall(r"```yaml\n(.*?)```", readme, re.S)
               if "completionMode: Indexed" in block)
    job_body = body_holding(job, "completionMode")
    assert job["kind"] == "Job" and job_body["completionMode"] == "Indexed"
    (container,) = body_holding(job_body["template"], "containers")["containers"]
    return job_body, container


def pod_environment(tool, index):
    """A pod's: no Slurm variables, the index from the Job controller, the tool on PATH as in
    the image."""
    environment = {name: value for name, value in os.environ.items()
                   if not name.startswith("SLURM_")}
    environment["PATH"] = f"{pathlib.Path(tool).parent}{os.pathsep}{environment['PATH']}"
    environment["JOB_COMPLETION_INDEX"] = str(index)
    return environment


def run_pods(tool, job_body, container, folder):
    pods = [subprocess.Popen(container["command"], cwd=folder, env=pod_environment(tool, index),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            for index in range(job_body["completions"])]
    ended = [(pod, *pod.communicate(timeout=300)) for pod in pods]
    for pod, _, errors in ended:
        assert pod.returncode == 0, errors
    return [errors for _, _, errors in ended]


def test_the_readme_indexed_job_as_its_pods_run_it(tool, tmp_path):
    job_body, container = readme_job()
    shards = job_body["completions"]
    assert job_body["parallelism"] == shards
    command = container["command"]
    assert command[command.index("--shards") + 1] == str(shards), command
    # The volume's folder, as the pods see it at workingDir
    shared = tmp_path / "shared"
    relatives = make_catalogue(shared / "hdris", 40, width=256)

    reports = run_pods(tool, job_body, container, shared)
    for index, errors in enumerate(reports):
        assert f"batch: shard {index}/{shards}, " in errors, errors
    out = shared / command[command.index("--out") + 1]
    entries = []
    for index in range(shards):
        manifest = out / f"hdri-lights-manifest.shard-{index}-of-{shards}.jsonl"
        entries += [json.loads(line) for line in manifest.read_text().splitlines()]
    assert sorted(entry["path"] for entry in entries) == relatives
    assert {entry["status"] for entry in entries} == {"done"}

    # One batch run over the same paths writes the same bytes
    options = command[2:]
    for option in ("--shard", "--shards", "--out"):
        index = options.index(option)
        del options[index:index + 2]
    reference = subprocess.run([tool, "batch", *options, "--out", "reference"], cwd=shared,
                               capture_output=True, text=True)
    assert reference.returncode == 0, reference.stderr
    assert output_tree(out) == output_tree(shared / "reference")

    # Pods started again (restartPolicy OnFailure, an eviction): each skips its share
    for errors in run_pods(tool, job_body, container, shared):
        assert re.search(r", 0 written, \d+ up to date, 0 failed", errors), errors
