"""`hdri-lights batch --shard auto` under Slurm for real: the README's job-array recipe, word for
word, on a cluster of this machine that scripts/slurm-cluster starts in a folder of its own.
The three tasks' manifests name every input once and their outputs are one batch run's byte
for byte; a resubmission redoes nothing; a task cancelled mid-run is finished by the next
submission, nothing it left half-written taken as done. Exits 77 (skipped) with the reason
when the cluster cannot start here."""

import json
import os
import pathlib
import re
import shlex
import shutil
import signal
import subprocess
import time

import numpy as np
import pytest

import hdri_lights
from catalogue_files import output_tree
from listening_sockets import is_loopback, listening_addresses

SOURCE_DIR = pathlib.Path(os.environ.get("ZOK_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
SHARDS = 3
SLOW_SHARD = 1


def readme_recipe():
    """The job script and the submission line, as the README gives them."""
    readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    blocks = re.findall(r"```sh\n(.*?)```", readme, re.S)
    script = next(block for block in blocks if block.startswith("#!/bin/bash\n#SBATCH"))
    submission = next(block for block in blocks if "sbatch --array=" in block).strip()
    assert "\n" not in submission, submission
    return script, submission


def make_catalogue(root):
    """Twelve skies; the slow shard's four are 4096 x 2048, so that it is still running when
    it is cancelled, the others small."""
    root.mkdir(parents=True)
    relatives = []
    for i in range(12):
        width = 4096 if i % SHARDS == SLOW_SHARD else 512
        sky = np.full((width // 2, width, 3), [0.2, 0.25, 0.4], dtype=np.float32)
        x, y = (37 * i) % (width - 16), (11 * i) % (width // 4)
        sky[y:y + 6, x:x + 9] = [30.0 + i, 25.0, 18.0]
        relative = f"sky-{i:02d}{['.exr', '.hdr', '.pfm'][i // 3 % 3]}"
        hdri_lights.write(root / relative, sky)
        relatives.append(relative)
    return sorted(relatives)


def manifests(out):
    """Each shard's manifest entries."""
    entries = {}
    for shard in range(SHARDS):
        path = out / f"hdri-lights-manifest.shard-{shard}-of-{SHARDS}.jsonl"
        lines = path.read_text(encoding="utf-8").splitlines() if path.exists() else []
        entries[shard] = [json.loads(line) for line in lines]
    return entries


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    folder = tmp_path_factory.mktemp("slurm")
    script = SOURCE_DIR / "scripts" / "slurm-cluster"
    # The daemons outlive this process: a SIGTERM (ctest's, a user's) unwinds as Ctrl-C does,
    # through the stop below
    signal.signal(signal.SIGTERM, signal.default_int_handler)
    try:
        started = subprocess.run([script, "start", folder], capture_output=True, text=True,
                                 timeout=120)
    except subprocess.TimeoutExpired:
        started = subprocess.CompletedProcess([], 1, "", "slurm-cluster start took over 120 s")
    try:
        if started.returncode != 0:
            pytest.exit(f"skipped: no Slurm cluster here: {started.stderr.strip()}",
                        returncode=77)
        yield folder, dict(os.environ, SLURM_CONF=str(folder / "slurm.conf"))
    finally:
        # Whatever happened, nothing of it goes on running
        subprocess.run([script, "stop", folder], timeout=120)


class Array:
    """The README's recipe in a shared folder, submitted and watched there."""

    def __init__(self, folder, environment, tool):
        self.folder = folder
        self.script, self.submission = readme_recipe()
        (folder / "hdri-lights.sbatch").write_text(self.script, encoding="utf-8")
        # The tasks find the tool as a user's shell would
        self.environment = dict(environment, PATH=f"{pathlib.Path(tool).parent}{os.pathsep}"
                                                  f"{environment['PATH']}")

    def submit(self):
        submitted = subprocess.run(["bash", "-c", self.submission], cwd=self.folder,
                                   env=self.environment, capture_output=True, text=True,
                                   timeout=60)
        assert submitted.returncode == 0, submitted.stderr
        job = re.fullmatch(r"Submitted batch job (\d+)\n", submitted.stdout)
        assert job, submitted.stdout
        return job.group(1)

    def slurm(self, *command):
        done = subprocess.run(list(command), env=self.environment, capture_output=True,
                              text=True, timeout=60)
        assert done.returncode == 0, done.stderr
        return done.stdout

    def wait(self, job):
        """Waits for every task of `job` to end; the state of each by its index."""
        deadline = time.monotonic() + 300
        while self.slurm("squeue", "-h", "-j", job, "-o", "%i").strip():
            assert time.monotonic() < deadline, self.slurm("squeue", "-j", job)
            time.sleep(0.2)
        states = {}
        for record in self.slurm("scontrol", "-o", "show", "job", job).splitlines():
            fields = dict(field.split("=", 1) for field in record.split() if "=" in field)
            states[int(fields["ArrayTaskId"])] = fields["JobState"]
        return states

    def batch_options(self):
        """The script's batch options but the shard's and the job count's."""
        line = next(line for line in self.script.splitlines()
                    if line.startswith("hdri-lights batch"))
        words = shlex.split(line)[2:]
        for option in ("--shard", "--jobs"):
            index = words.index(option)
            del words[index:index + 2]
        return words


def test_the_cluster_listens_on_loopback_alone(cluster):
    folder, _ = cluster
    pids = [int((folder / name).read_text()) for name in ("slurmctld.pid", "slurmd.pid")]
    addresses = listening_addresses(pids)
    assert len(addresses) == 2, addresses  # one port each
    assert all(is_loopback(address) for address, _ in addresses), addresses


def test_the_readme_job_array_on_slurm(tool, cluster, tmp_path):
    shared = tmp_path / "shared"
    relatives = make_catalogue(shared / "hdris")
    array = Array(shared, cluster[1], tool)
    out = shared / "lights"

    # One batch run, the reference, with the same paths
    options = array.batch_options()
    assert options[:3] == ["hdris", "--out", "lights"], options
    reference = subprocess.run([tool, "batch", *options[:2], "reference", *options[3:]],
                               cwd=shared, capture_output=True, text=True)
    assert reference.returncode == 0, reference.stderr
    expected = output_tree(shared / "reference")

    job = array.submit()
    assert array.wait(job) == {shard: "COMPLETED" for shard in range(SHARDS)}
    logs = sorted(path.name for path in (shared / "logs").iterdir())
    assert logs == [f"hdri-lights-{job}_{shard}.log" for shard in range(SHARDS)]
    entries = manifests(out)
    assert sorted(e["path"] for shard in entries.values() for e in shard) == relatives
    assert {e["status"] for shard in entries.values() for e in shard} == {"done"}
    assert output_tree(out) == expected

    # Submitted again: everything up to date, nothing rewritten
    written = {path: path.stat().st_mtime_ns for path in out.rglob("*.json")}
    job = array.submit()
    assert array.wait(job) == {shard: "COMPLETED" for shard in range(SHARDS)}
    entries = manifests(out)
    assert sorted(e["path"] for shard in entries.values() for e in shard) == relatives
    assert {e["status"] for shard in entries.values() for e in shard} == {"skipped"}
    assert {path: path.stat().st_mtime_ns for path in out.rglob("*.json")} == written

    # A fresh run whose slow task is cancelled once it has done one input
    shutil.rmtree(out)
    job = array.submit()
    slow = out / f"hdri-lights-manifest.shard-{SLOW_SHARD}-of-{SHARDS}.jsonl"
    deadline = time.monotonic() + 300
    while not (slow.exists() and slow.read_text(encoding="utf-8").count("\n") >= 1):
        assert time.monotonic() < deadline, "the slow task never finished an input"
        time.sleep(0.01)
    array.slurm("scancel", f"{job}_{SLOW_SHARD}")
    states = array.wait(job)
    assert states[SLOW_SHARD] == "CANCELLED", states
    slow_inputs = relatives[SLOW_SHARD::SHARDS]
    finished = [relative for relative in slow_inputs if (out / (relative + ".json")).exists()]
    assert 1 <= len(finished) < len(slow_inputs), finished

    job = array.submit()
    assert array.wait(job) == {shard: "COMPLETED" for shard in range(SHARDS)}
    entries = manifests(out)
    assert sorted(e["path"] for shard in entries.values() for e in shard) == relatives
    redone = {e["path"]: e["status"] for e in entries[SLOW_SHARD]}
    assert redone == {relative: "skipped" if relative in finished else "done"
                      for relative in slow_inputs}, redone
    assert all(e["status"] == "skipped" for shard in (0, 2) for e in entries[shard])
    # Nothing the cancelled task was writing is left, or taken for an output
    assert not [path for path in out.rglob("*") if ".tmp-" in path.name]
    assert output_tree(out) == expected
