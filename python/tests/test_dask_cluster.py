"""The Dask driver as a cluster runs it: the README's recipe word for word, a `dask scheduler`
and two `dask worker` processes each in a folder of its own, the driver given relative paths,
a worker killed during the run; every server of a run, the driver's own local cluster's too,
on loopback alone; and a Python that cannot import Dask."""

import os
import pathlib
import re
import signal
import subprocess
import sys
import threading
import time

import pytest

from catalogue_files import batch, make_catalogue, manifest, tree_differences
from listening_sockets import is_loopback, listening_addresses

distributed = pytest.importorskip("distributed")

SOURCE_DIR = pathlib.Path(os.environ.get("ZOK_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
PROGRESS_LINE = re.compile(r"\[\d+/\d+\] (done|skipped): \S+")


def recipe():
    """The README's cluster recipe: the scheduler's, a worker's and the driver's command."""
    readme = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    block = next(block for block in re.findall(r"```sh\n(.*?)```", readme, re.S)
                 if block.startswith("dask scheduler"))
    # Each line's own comment says where it runs; `&` is what this test does with Popen
    commands = [re.sub(r"\s*&\s*(#.*)?$", "", line) for line in block.splitlines()]
    assert [command.split()[:2] for command in commands] == [
        ["dask", "scheduler"], ["dask", "worker"], ["cd", '"$SHARED"']], block
    return commands


def session_processes(leaders):
    """The processes of the sessions that `leaders` (Popen objects started in sessions of
    their own) lead: each with its children, however deep."""
    sessions = {leader.pid for leader in leaders}
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[3]) in sessions:  # the session, after state, parent and group
            found.append(int(entry.name))
    return found


class SocketWatch:
    """Samples the listening sockets of some sessions until stopped."""

    def __init__(self, leaders):
        self.leaders, self.seen, self.stopped = leaders, set(), threading.Event()
        self.thread = threading.Thread(target=self._run)
        self.thread.start()

    def _run(self):
        while not self.stopped.wait(0.02):
            self.seen |= listening_addresses(session_processes(self.leaders))

    def stop(self):
        self.stopped.set()
        self.thread.join()
        return self.seen


def end_sessions(processes):
    for process in processes:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
    for process in processes:
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
    # A nanny's worker outlives its nanny for a moment
    for pid in session_processes(processes):
        os.kill(pid, signal.SIGKILL)


@pytest.fixture
def environment(tmp_path):
    """This interpreter as `python3` on PATH (the driver's line names it), the temporary
    folder of the workers' own files inside the test's."""
    bin_folder = tmp_path / "bin"
    bin_folder.mkdir()
    (bin_folder / "python3").symlink_to(sys.executable)
    (tmp_path / "tmp").mkdir()
    return dict(os.environ, PATH=f"{bin_folder}{os.pathsep}{os.environ['PATH']}",
                PYTHONPATH=os.pathsep.join(sys.path), TMPDIR=str(tmp_path / "tmp"),
                SHARED=str(tmp_path / "shared"))


def test_the_readme_recipe_on_a_scheduler_and_workers_in_folders_of_their_own(
        tool, tmp_path, environment):
    scheduler_line, worker_line, driver_line = recipe()
    shared = tmp_path / "shared"
    relatives = make_catalogue(shared / "hdris", 60, width=1024)
    started = []

    def start(command, folder):
        folder.mkdir(parents=True, exist_ok=True)
        log = open(folder / "log.txt", "w", encoding="utf-8")
        started.append(subprocess.Popen(["bash", "-c", "exec " + command], cwd=folder,
                                        env=environment, stdout=log, stderr=subprocess.STDOUT,
                                        start_new_session=True))
        log.close()
        return started[-1]

    try:
        start(scheduler_line, tmp_path / "head")
        deadline = time.monotonic() + 60
        while not (shared / "scheduler.json").exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        for name in ("worker-1", "worker-2"):
            start(worker_line, tmp_path / name)
        with distributed.Client(scheduler_file=str(shared / "scheduler.json")) as watcher:
            watcher.wait_for_workers(2, timeout=60)
            pids = list(watcher.run(os.getpid).values())
        watch = SocketWatch(started)

        out = shared / "lights"
        killed = {}

        def kill_one_worker_once_some_are_done():
            deadline = time.monotonic() + 120
            while time.monotonic() < deadline and len(list(out.rglob("*.json"))) < 5:
                time.sleep(0.002)
            killed["done before"] = len(list(out.rglob("*.json")))
            os.kill(pids[0], signal.SIGKILL)

        killer = threading.Thread(target=kill_one_worker_once_some_are_done)
        killer.start()
        driver = subprocess.run(["bash", "-c", driver_line], cwd=tmp_path, env=environment,
                                capture_output=True, text=True, timeout=300)
        killer.join()
        seen = watch.stop()
    finally:
        end_sessions(started)

    assert driver.returncode == 0, driver.stderr
    assert killed["done before"] < len(relatives), "the worker was killed after the run"
    # Progress and the summary, nothing else: no warning, no traceback
    lines = driver.stderr.splitlines()
    assert all(PROGRESS_LINE.fullmatch(line) for line in lines[:-1]), driver.stderr
    summary = re.fullmatch(r"dask: 60 inputs, (\d+) written, (\d+) up to date, 0 failed",
                           lines[-1])
    assert summary and sum(map(int, summary.groups())) == 60, driver.stderr
    assert sorted(entry["path"] for entry in manifest(out)) == relatives  # each input once

    # What batch writes for the same files, byte for byte (the JSON records the absolute
    # path the workers read)
    options = driver_line.split(" --out lights --scheduler-file scheduler.json ")[1].split()
    reference = batch(tool, shared / "hdris", "--out", tmp_path / "tool", *options)
    assert reference.returncode == 0, reference.stderr
    differences = tree_differences(out, tmp_path / "tool")
    assert not any(differences.values()), differences
    assert not list((tmp_path / "worker-1").rglob("*.json"))

    # The scheduler, both workers, their nannies and their HTTP servers, all on loopback
    assert len(seen) >= 8, seen
    assert all(is_loopback(address) for address, _ in seen), seen


def test_the_drivers_local_cluster_listens_on_loopback_alone(tmp_path, environment):
    # Work enough for the samples to find the cluster up
    make_catalogue(tmp_path / "in", 24, width=1024)
    driver = subprocess.Popen(
        [sys.executable, "-m", "hdri_lights.dask", "in", "--out", "out", "--local-workers",
         "2"], cwd=tmp_path, env=environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        text=True, start_new_session=True)
    watch = SocketWatch([driver])
    try:
        _, errors = driver.communicate(timeout=300)
    finally:
        seen = watch.stop()
        end_sessions([driver])
    assert driver.returncode == 0, errors
    assert errors.splitlines()[-1] == "dask: 24 inputs, 24 written, 0 up to date, 0 failed"
    assert all(PROGRESS_LINE.fullmatch(line) for line in errors.splitlines()[:-1]), errors
    assert len(seen) >= 4, seen
    assert all(is_loopback(address) for address, _ in seen), seen


def test_a_python_without_dask_is_told_what_to_install(tmp_path, environment):
    # As an interpreter without the package sees it: the import fails
    without_dask = ("import runpy, sys; sys.modules['distributed'] = None; "
                    "sys.argv[0] = 'hdri_lights.dask'; "
                    "runpy.run_module('hdri_lights.dask', run_name='__main__', alter_sys=True)")
    make_catalogue(tmp_path / "in", 1)
    refused = subprocess.run([sys.executable, "-c", without_dask, "in", "--out", "out"],
                             cwd=tmp_path, env=environment, capture_output=True, text=True)
    assert refused.returncode == 2, refused.stderr
    assert len(refused.stderr.splitlines()) == 1, refused.stderr
    assert "needs Dask distributed" in refused.stderr
    assert "apt-get install python3-distributed" in refused.stderr
    assert not (tmp_path / "out").exists()
