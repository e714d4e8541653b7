"""The Dask driver on a LocalCluster of processes: the tool's JSON, processed images, previews
and exports, byte for byte, and its manifest; each other's runs resumed; a worker killed during the run loses and doubles nothing;
the command line's mistakes."""

import os
import signal
import subprocess
import sys
import threading
import time

import pytest

from catalogue_files import batch, json_tree, make_catalogue, manifest, modified, output_tree
from conftest import SETTING_ERRORS
from hdri_lights.dask import process_input, run_catalogue

distributed = pytest.importorskip("distributed")

@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=None)
    with distributed.Client(cluster) as dask_client:
        yield dask_client
    cluster.close()


def test_the_driver_writes_what_batch_writes_and_each_resumes_the_other(tool, client, tmp_path):
    inputs = tmp_path / "in"
    relatives = make_catalogue(inputs, 9)
    (inputs / "a" / "broken.exr").write_bytes(b"not an image\n")
    settings = {"lights": 3, "min_share": 0}
    options = ["--lights", "3", "--min-share", "0"]

    summary = run_catalogue([inputs], tmp_path / "dask", client=client, progress=False,
                            **settings)
    assert (summary["done"], summary["skipped"], summary["failed"]) == (9, 0, 1)
    by_tool = batch(tool, inputs, "--out", tmp_path / "tool", *options)
    assert by_tool.returncode == 1, by_tool.stderr
    assert json_tree(tmp_path / "dask") == json_tree(tmp_path / "tool")
    assert sorted(json_tree(tmp_path / "dask")) == [r + ".json" for r in relatives]

    # The same manifest entries, in the order each ended
    def entries(out):
        return sorted((e["path"], e["status"], e["lights"], e["error"] != "") for e in manifest(out))
    assert entries(tmp_path / "dask") == entries(tmp_path / "tool")
    broken = next(e for e in manifest(tmp_path / "dask") if e["path"] == "a/broken.exr")
    assert broken["status"] == "failed" and "broken.exr" in broken["error"]

    # The tool finds the driver's outputs up to date, and the other way round
    again = batch(tool, inputs, "--out", tmp_path / "dask", *options)
    assert "10 inputs, 0 written, 9 up to date, 1 failed" in again.stderr, again.stderr
    summary = run_catalogue(inputs, tmp_path / "tool", client=client, progress=False, **settings)
    assert (summary["done"], summary["skipped"], summary["failed"]) == (0, 9, 1)
    # Other settings, a touched input, --force: redone
    summary = run_catalogue(inputs, tmp_path / "tool", client=client, progress=False, lights=1)
    assert (summary["done"], summary["skipped"]) == (9, 0)
    touched = inputs / relatives[0]
    os.utime(touched, ns=(touched.stat().st_atime_ns, touched.stat().st_mtime_ns + 10**9))
    summary = run_catalogue(inputs, tmp_path / "tool", client=client, progress=False, lights=1)
    assert (summary["done"], summary["skipped"]) == (1, 8)
    summary = run_catalogue(inputs, tmp_path / "tool", client=client, progress=False, lights=1,
                            force=True)
    assert (summary["done"], summary["skipped"]) == (9, 0)


def test_the_images_and_exports_are_batchs_and_resume_as_batchs(tool, client, tmp_path):
    inputs = tmp_path / "in"
    relatives = make_catalogue(inputs, 3)
    outputs = {"processed": True, "previews": True, "gltf": True, "pixel_type": "half",
               "compression": "piz", "preview_width": 64}
    options = ["--processed", "--previews", "--gltf", "--pixel-type", "half", "--compression",
               "piz", "--preview-width", "64"]
    dask, by_tool = tmp_path / "dask", tmp_path / "tool"

    summary = run_catalogue(inputs, dask, client=client, progress=False, outputs=outputs,
                            lights=2)
    assert (summary["done"], summary["skipped"], summary["failed"]) == (3, 0, 0)
    done = batch(tool, inputs, "--out", by_tool, "--lights", "2", *options)
    assert done.returncode == 0, done.stderr
    written = output_tree(dask)
    assert sorted(written) == sorted(r + suffix for r in relatives for suffix in
                                     (".json", ".processed.exr", ".preview.png", ".gltf"))
    assert written == output_tree(by_tool)

    # Up to date for either: nothing rewritten
    before = modified(dask)
    summary = run_catalogue(inputs, dask, client=client, progress=False, outputs=outputs,
                            lights=2)
    assert (summary["done"], summary["skipped"]) == (0, 3)
    again = batch(tool, inputs, "--out", dask, "--lights", "2", *options)
    assert "3 inputs, 0 written, 3 up to date, 0 failed" in again.stderr, again.stderr
    assert modified(dask) == before

    # An output missing, or another format or setting: redone, as batch redoes it
    os.remove(dask / (relatives[1] + ".preview.png"))
    summary = run_catalogue(inputs, dask, client=client, progress=False, outputs=outputs,
                            lights=2)
    assert [e["path"] for e in summary["entries"] if e["status"] == "done"] == [relatives[1]]
    base = ["--processed", "--previews", "--gltf", "--pixel-type", "half"]
    for changed, settings, tool_options in [
            ({"compression": "zip"}, {"lights": 2},
             base + ["--compression", "zip", "--preview-width", "64", "--lights", "2"]),
            ({"preview_width": 32}, {"lights": 2},
             base + ["--compression", "piz", "--preview-width", "32", "--lights", "2"]),
            ({}, {"lights": 1},
             base + ["--compression", "piz", "--preview-width", "64", "--lights", "1"])]:
        summary = run_catalogue(inputs, dask, client=client, progress=False,
                                outputs={**outputs, **changed}, **settings)
        assert (summary["done"], summary["skipped"]) == (3, 0), tool_options
        done = batch(tool, inputs, "--out", by_tool, *tool_options)
        assert "3 written" in done.stderr, done.stderr
        assert output_tree(dask) == output_tree(by_tool)


def test_a_worker_killed_during_the_run_loses_and_doubles_nothing(tool, client, tmp_path):
    inputs = tmp_path / "in"
    relatives = make_catalogue(inputs, 60, width=1024)
    out = tmp_path / "dask"
    pids = list(client.run(os.getpid).values())
    killed = {}

    def kill_one_worker_once_some_are_done():
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and len(json_tree(out) if out.exists() else {}) < 5:
            time.sleep(0.002)
        killed["done before"] = len(json_tree(out))
        os.kill(pids[0], signal.SIGKILL)

    killer = threading.Thread(target=kill_one_worker_once_some_are_done)
    killer.start()
    summary = run_catalogue(inputs, out, client=client, progress=False)
    killer.join()

    assert killed["done before"] < len(relatives), "the worker was killed after the run"
    # A task whose worker died after writing its JSON, before its result came back, ran again
    # and found the JSON up to date
    assert summary["failed"] == 0 and summary["done"] + summary["skipped"] == 60
    paths = [entry["path"] for entry in manifest(out)]
    assert sorted(paths) == relatives  # each input once
    reference = batch(tool, inputs, "--out", tmp_path / "tool")
    assert reference.returncode == 0, reference.stderr
    assert json_tree(out) == json_tree(tmp_path / "tool")
    client.wait_for_workers(2, timeout=60)


def test_an_input_redone_removes_a_killed_writers_temporaries_and_not_a_live_ones(tmp_path):
    relative = make_catalogue(tmp_path / "in", 1)[0]
    json_path = tmp_path / "out" / (relative + ".json")
    json_path.parent.mkdir(parents=True)
    # A number above the largest a process can have, and this test's own (live) process
    dead = json_path.with_name(json_path.name + ".tmp-4194999-1-0")
    live = json_path.with_name(json_path.name + f".tmp-{os.getpid()}-1-0")
    dead.write_bytes(b"")
    live.write_bytes(b"")
    entry = process_input(tmp_path / "in" / relative, relative, tmp_path / "out")
    assert entry["status"] == "done", entry
    assert not dead.exists()
    assert live.exists()


def test_the_command_line(tool, tmp_path):
    inputs = tmp_path / "in"
    make_catalogue(inputs, 3)
    environment = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))

    def run(*arguments):
        return subprocess.run([sys.executable, "-m", "hdri_lights.dask", *map(str, arguments)],
                              capture_output=True, text=True, env=environment)

    options = ["--lights", "1", "--threshold", "1.4", "--no-blur", "--processed", "--usda",
               "--compression", "none"]
    done = run(inputs, "--out", tmp_path / "dask", "--local-workers", "1", *options)
    assert done.returncode == 0, done.stderr
    assert "dask: 3 inputs, 3 written, 0 up to date, 0 failed" in done.stderr
    by_tool = batch(tool, inputs, "--out", tmp_path / "tool", *options)
    assert by_tool.returncode == 0, by_tool.stderr
    assert len(output_tree(tmp_path / "dask")) == 9
    assert output_tree(tmp_path / "dask") == output_tree(tmp_path / "tool")

    # one of the setting errors every front shares, as batch's option
    (_, refused_setting), = [c for c in SETTING_ERRORS if c[0] == {"threshold": "-1"}]
    for arguments, message in [
        (["--out", tmp_path / "x", "--threshold", "-1"], refused_setting),
        (["--out", tmp_path / "x", "--scheduler", "tcp://127.0.0.1:1", "--local-workers", "2"],
         "not allowed with argument"),
        (["--out", tmp_path / "x", "--local-workers", "0"], "local_workers: must be at least 1"),
        (["--out", tmp_path / "x", "--pixel-type", "quarter"], "unknown pixel type 'quarter'"),
        (["--out", tmp_path / "x", "--gltf", "--no-solid-angle"], "cannot export with"),
        (["--out", inputs / "lights", "--processed"], "would be taken as inputs"),
    ]:
        refused = run(inputs, *arguments)
        assert refused.returncode == 2, refused.stderr
        assert message in refused.stderr, refused.stderr
    missing = run(tmp_path / "nosuch.exr", "--out", tmp_path / "x")
    assert missing.returncode == 2 and "no such file" in missing.stderr, missing.stderr
    assert not (tmp_path / "x").exists() and not (inputs / "lights").exists()


def test_output_options_are_the_modules_table_read_as_batch_reads_them(tmp_path):
    from hdri_lights import _core
    from hdri_lights.dask import output_arguments

    table = _core._output_options()
    assert {"processed", "gltf", "shapes", "pixel-type"} <= {row[0] for row in table}
    for name, is_flag, _, _ in table:
        keyword = name.replace("-", "_")
        if is_flag:
            assert output_arguments(**{keyword: True}) == ["--" + name]
            assert output_arguments(**{keyword: False}) == []
        else:
            assert output_arguments(**{keyword: "x"}) == ["--" + name, "x"]
            assert output_arguments(**{keyword: None}) == []
    assert output_arguments(lux_scale=0.5) == ["--lux-scale", "0.5"]
    with pytest.raises(TypeError, match="unexpected keyword argument 'glTF'"):
        output_arguments(glTF=True)

    inputs = tmp_path / "in"
    make_catalogue(inputs, 1)
    for arguments, message in [
        (["--nosuch"], "--nosuch: not an output option"),
        (["--pixel-type"], "--pixel-type: needs a value"),
        (["--processed=yes"], "--processed: takes no value"),
        (["--aim", "energy", "--aim=component"], "--aim: given more than once"),
        (["half"], "'half': expected an output option"),
        (["--shapes=round"], "--shapes: expected auto or distant, got 'round'"),
    ]:
        with pytest.raises(ValueError, match=message):
            _core._check_outputs("run_catalogue", [str(inputs)], str(tmp_path / "out"), arguments)


def test_tasks_are_consecutive_inputs_sized_by_pixels():
    from hdri_lights.dask import plan_tasks

    catalogue = [(f"/in/{i:02d}.exr", f"{i:02d}.exr") for i in range(12)]
    for pixels, workers, task_pixels, expected in [
        # Up to the task's pixels; an input larger than that alone
        ([4, 4, 4, 90, 4, 4, 4, 4, 4, 4, 4, 4], 1, 12,
         [[0, 1, 2], [3], [4, 5, 6], [7, 8, 9], [10, 11]]),
        # Smaller tasks while there would be fewer than four per worker
        ([5] * 12, 1, 100, [[0, 1, 2], [3, 4, 5], [6, 7, 8], [9, 10, 11]]),
        ([5] * 12, 2, 100, [[i] for i in range(12)]),
        # No worker yet: as one
        ([5] * 12, 0, 100, [[0, 1, 2], [3, 4, 5], [6, 7, 8], [9, 10, 11]]),
        # Headers that do not say count for nothing: such inputs fail or go fast
        ([0] * 12, 1, 100, [list(range(12))]),
    ]:
        tasks = plan_tasks(catalogue, pixels, workers, task_pixels)
        assert tasks == [[catalogue[i] for i in task] for task in expected], (pixels, workers)
