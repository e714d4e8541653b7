"""The viewer's HTTP answers against the tool itself.

    /usr/bin/python3 api_test.py HDRI_LIGHTS IMAGE

Starts `hdri-lights view IMAGE` on a free port and holds its answers to `hdri-lights
extract`: the same JSON bytes for a table of option sets, the tool's messages for bad values
(as HTTP 400), 404 for every path that is not the page's, the loopback-only binding, bounded
requests, concurrent requests, the image format and a clean stop on Ctrl-C.
"""

import http.client
import json
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests"))
import shared_tables  # noqa: E402  (found through the path just set)
from half_exr import write_half_exr  # noqa: E402

TOOL = IMAGE = None

# Option sets as query parameters; the tool gets the same as --NAME=VALUE (flags as --NAME).
OPTION_SETS = [
    [],
    [("threshold", "2")],
    [("threshold", "0.5"), ("lights", "all")],
    [("lights", "1"), ("mode", "blackout")],
    [("mode", "none"), ("lights", "0")],
    [("mode", "7")],
    [("reduction", "2"), ("no-blur", "1")],
    [("no-dilate", ""), ("reduction", "8")],
    [("dilation-passes", "3"), ("no-solid-angle", "true")],
    [("rotate", "z:30"), ("rotate", "x:10")],
    [("orientation", "0,1,0,0,-1,0,0,0,0,0,1,0"), ("rotate", "y:-15.5")],
    [("dome-height", "0.5"), ("dome-radius", "10")],
    [("threshold", "+1.4e0"), ("lights", "all"), ("min-share", "0")],
    [("no-blur", "0"), ("no-dilate", "false")],
    [("threshold-relative", "0.5"), ("min-pixels", "20")],
    [("min-share", "0.2"), ("repair-non-finite", "1")],
]


SETTING_ERRORS = shared_tables.setting_errors()

# Bad values: the tool's message (after "hdri-lights: ") comes back with status 400. The
# shared setting errors, then values of the viewer's own.
BAD_VALUES = [options for options, _ in SETTING_ERRORS] + [
    [("threshold", "1e999")],
    [("mode", "dim")],
    [("dilation-passes", "99999999999")],
    [("orientation", "1,2,3")],
    [("dome-height", "2"), ("dome-radius", "1")],
]

# Bad values whose command-line form the tool's parser refuses in its own words: 400 with a
# message that names the option.
BAD_FORMS = [
    [("dome-radius", "")],
    [("threshold", "1"), ("threshold", "2")],
    [("no-blur", "maybe")],
]

# Bad requests that the tool has no form of: 400 with a message of their own.
BAD_REQUESTS = [
    "/api/extract?json=out.json",
    "/api/extract?output=/tmp/x.hdr",
    "/api/extract?help=1",
    "/api/extract?threshold_x=2",
    "/api/image",
    "/api/image?which=../../etc/passwd",
    "/api/image?which=source&which=processed",
    "/api/image?which=processed&threshold=x",
    "/api/download?format=png",
]

NOT_FOUND = [
    "/../../etc/passwd",
    "/%2e%2e/%2e%2e/etc/passwd",
    "/..%2f..%2f..%2fetc%2fpasswd",
    "/viewer.js/../../../../etc/passwd",
    "//etc/passwd",
    "/etc/passwd",
    "/api/../../etc/passwd",
    "/api/extract/../../../etc/passwd",
    "/index.html%00.txt",
    "/" + "data/hdri/sunset.exr",
    "/viewer/page/main.js",
    "/CMakeLists.txt",
    "/api",
    "/api/",
]


def start_viewer(*extra, env=None, image=None):
    """The running `view` process and its page address."""
    process = subprocess.Popen(
        [TOOL, "view", image or IMAGE, "--port", "0", *extra],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    line = process.stdout.readline()
    match = re.search(r"http://(\S+):(\d+)/", line)
    if not match:
        process.kill()
        raise AssertionError("view printed no address: %r %r" % (line, process.stderr.read()))
    return process, match.group(1), int(match.group(2))


def stop_viewer(process):
    process.send_signal(signal.SIGINT)
    try:
        return process.communicate(timeout=20)
    finally:
        if process.poll() is None:
            process.kill()


def answer_for_pfm(width, height, pixels, path):
    """The body of GET `path` from `view` of a PFM image of RGB floats, rows from the bottom."""
    with tempfile.TemporaryDirectory() as directory:
        image = os.path.join(directory, "image.pfm")
        with open(image, "wb") as file:
            file.write(b"PF\n%d %d\n-1.0\n" % (width, height) + pixels)
        process, host, port = start_viewer("--no-open", image=image)
        try:
            connection = http.client.HTTPConnection(host, port, timeout=60)
            try:
                connection.request("GET", path)
                response = connection.getresponse()
                assert response.status == 200, response.read()
                return response.read()
            finally:
                connection.close()
        finally:
            stop_viewer(process)


def query_of(options):
    return urllib.parse.urlencode(options)


FLAGS = {"no-blur", "no-dilate", "no-solid-angle", "repair-non-finite", "repair-negative"}


def tool_arguments(options):
    """The command-line form of query parameters: --NAME=VALUE, a flag as --NAME or nothing."""
    return ["--" + name if name in FLAGS else "--%s=%s" % (name, value)
            for name, value in options if not (name in FLAGS and value in ("0", "false"))]


def run_tool(*arguments):
    return subprocess.run([TOOL, *arguments], capture_output=True, timeout=120)


class ViewerApi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.process, cls.host, cls.port = start_viewer("--no-open")

    @classmethod
    def tearDownClass(cls):
        _, err = stop_viewer(cls.process)
        if cls.process.returncode != 0:  # e.g. a sanitizer's report
            raise AssertionError("view exited with %d: %s" % (cls.process.returncode, err))

    def get_with_headers(self, path):
        """Status, headers and body of GET `path`, the path sent as it stands."""
        connection = http.client.HTTPConnection(self.host, self.port, timeout=60)
        try:
            connection.putrequest("GET", path, skip_accept_encoding=True)
            connection.endheaders()
            response = connection.getresponse()
            return response.status, response.headers, response.read()
        finally:
            connection.close()

    def get(self, path):
        status, headers, body = self.get_with_headers(path)
        return status, headers["Content-Type"], body

    def test_extract_answers_the_tools_json(self):
        for options in OPTION_SETS:
            with self.subTest(options=options):
                expected = run_tool("extract", IMAGE, "--json", "-", *tool_arguments(options))
                self.assertEqual(expected.returncode, 0, expected.stderr)
                status, kind, body = self.get("/api/extract?" + query_of(options))
                self.assertEqual((status, kind), (200, "application/json"), body)
                self.assertEqual(body, expected.stdout)

    def test_bad_values_answer_400_with_the_tools_message(self):
        for options in BAD_VALUES:
            with self.subTest(options=options):
                expected = run_tool("extract", IMAGE, *tool_arguments(options))
                self.assertEqual(expected.returncode, 2)
                message = expected.stderr.decode().strip().removeprefix("hdri-lights: ")
                for shared_options, shared_message in SETTING_ERRORS:
                    if shared_options == options:
                        self.assertEqual(message, shared_message)
                for endpoint in ("extract", "areas", "settings"):
                    status, kind, body = self.get("/api/%s?%s" % (endpoint, query_of(options)))
                    self.assertEqual((status, kind), (400, "application/json"), endpoint)
                    self.assertEqual(json.loads(body), {"error": message}, endpoint)

    def test_bad_forms_answer_400_naming_the_option(self):
        for options in BAD_FORMS:
            with self.subTest(options=options):
                status, kind, body = self.get("/api/extract?" + query_of(options))
                self.assertEqual((status, kind), (400, "application/json"))
                self.assertTrue(json.loads(body)["error"].startswith("--" + options[0][0] + ":"),
                                body)

    def test_requests_the_tool_has_no_form_of_answer_400(self):
        for path in BAD_REQUESTS:
            with self.subTest(path=path):
                status, kind, body = self.get(path)
                self.assertEqual((status, kind), (400, "application/json"))
                self.assertIsInstance(json.loads(body)["error"], str)

    def test_no_other_path_is_served(self):
        for path in NOT_FOUND:
            with self.subTest(path=path):
                status, _, body = self.get(path)
                self.assertEqual(status, 404, body[:200])
                self.assertNotIn(b"root:", body)

    def test_the_page_is_served_from_memory(self):
        for path, kind in (("/", "text/html"), ("/index.html", "text/html"),
                           ("/viewer.js", "text/javascript"), ("/viewer.css", "text/css")):
            with self.subTest(path=path):
                status, content_type, body = self.get(path)
                self.assertEqual(status, 200)
                self.assertTrue(content_type.startswith(kind), content_type)
                self.assertGreater(len(body), 100)

    def test_listens_on_the_loopback_address_only(self):
        self.assertEqual(self.host, "127.0.0.1")
        listening = set()
        with open("/proc/net/tcp") as table:
            for line in table.readlines()[1:]:
                local, state = line.split()[1], line.split()[3]
                address, port = local.split(":")
                if state == "0A" and int(port, 16) == self.port:
                    listening.add(socket.inet_ntoa(struct.pack("<I", int(address, 16))))
        self.assertEqual(listening, {"127.0.0.1"})
        # Another loopback address reaches a socket bound to any address, not this one.
        with self.assertRaises(ConnectionRefusedError):
            socket.create_connection(("127.0.0.2", self.port), timeout=5).close()

    def test_requests_for_another_host_name_are_refused(self):
        for host, status in (("evil.example:%d" % self.port, 403), ("evil.example", 403),
                             ("127.0.0.1.evil.example", 403), ("localhost:%d" % self.port, 200),
                             ("127.0.0.1:%d" % self.port, 200), ("[::1]:%d" % self.port, 200)):
            with self.subTest(host=host):
                connection = http.client.HTTPConnection(self.host, self.port, timeout=30)
                try:
                    connection.request("GET", "/api/session", headers={"Host": host})
                    response = connection.getresponse()
                    body = response.read()
                finally:
                    connection.close()
                self.assertEqual(response.status, status, body)
                if status == 403:
                    self.assertIn("this machine only", json.loads(body)["error"])

    def test_requests_are_bounded(self):
        status, _, _ = self.get("/api/extract?threshold=" + "1" * 20000)
        self.assertIn(status, (400, 413, 414))
        connection = http.client.HTTPConnection(self.host, self.port, timeout=30)
        try:
            connection.request("GET", "/api/session", headers={"X-Padding": "x" * 100000})
            self.assertNotEqual(connection.getresponse().status, 200)
        except (ConnectionError, http.client.HTTPException):
            pass  # refused by closing the connection
        connection.close()
        self.assertEqual(self.get("/api/session")[0], 200)

    def test_range_requests_cannot_multiply_an_answer(self):
        _, _, whole = self.get("/api/image?which=source")
        _, _, page = self.get("/viewer.js")
        many = "bytes=" + ",".join(["0-"] * 40)
        for path, body, rng, status, expected in (
                ("/api/image?which=source", whole, many, 200, whole),
                ("/api/image?which=source", whole, "bytes=0-99", 200, whole),
                ("/viewer.js", page, many, 200, page),
                ("/viewer.js", page, "bytes=10-19", 206, page[10:20])):
            with self.subTest(path=path, range=rng[:20]):
                connection = http.client.HTTPConnection(self.host, self.port, timeout=60)
                try:
                    connection.request("GET", path, headers={"Range": rng})
                    response = connection.getresponse()
                    answer = response.read()
                finally:
                    connection.close()
                self.assertEqual(response.status, status)
                self.assertEqual(answer, expected)

    def test_api_requests_from_another_site_are_refused(self):
        own = "http://%s:%d" % (self.host, self.port)
        for headers, status in (({"Sec-Fetch-Site": "cross-site"}, 403),
                                ({"Sec-Fetch-Site": "same-site"}, 403),
                                ({"Origin": "http://evil.example"}, 403),
                                ({"Origin": "null"}, 403),
                                ({"Origin": "http://localhost:%d" % self.port}, 403),
                                ({"Sec-Fetch-Site": "same-origin", "Origin": own}, 200),
                                ({"Sec-Fetch-Site": "none"}, 200),
                                ({}, 200)):
            for path in ("/api/extract", "/api/image?which=source"):
                with self.subTest(headers=headers, path=path):
                    connection = http.client.HTTPConnection(self.host, self.port, timeout=60)
                    try:
                        connection.request("GET", path, headers=headers)
                        response = connection.getresponse()
                        body = response.read()
                    finally:
                        connection.close()
                    self.assertEqual(response.status, status, body[:200])
                    if status == 403:
                        self.assertIn("another site", json.loads(body)["error"])
        # The page itself is what a link from anywhere opens.
        connection = http.client.HTTPConnection(self.host, self.port, timeout=60)
        connection.request("GET", "/", headers={"Sec-Fetch-Site": "cross-site"})
        self.assertEqual(connection.getresponse().status, 200)
        connection.close()

    def test_clients_that_trickle_their_headers_hold_no_one_up(self):
        # More slow clients than the server has threads, each sending a header line a second.
        stop = threading.Event()
        sockets = []

        def trickle():
            try:
                client = socket.create_connection((self.host, self.port), timeout=30)
            except OSError:
                return
            sockets.append(client)
            try:
                client.sendall(b"GET /api/session HTTP/1.1\r\nHost: 127.0.0.1\r\n")
                while not stop.wait(1.0):
                    client.sendall(b"X-Slow: 1\r\n")
            except OSError:
                pass

        threads = [threading.Thread(target=trickle) for _ in range(30)]
        for thread in threads:
            thread.start()
        try:
            time.sleep(1.5)
            latencies = []
            for _ in range(5):
                started = time.monotonic()
                status, _, _ = self.get("/api/session")
                latencies.append(time.monotonic() - started)
                self.assertEqual(status, 200)
            self.assertLess(max(latencies), 2.0, latencies)
            # A slow head is cut at its deadline: the connection answers 408 and closes.
            client = socket.create_connection((self.host, self.port), timeout=30)
            client.sendall(b"GET / HTTP/1.1\r\n")
            started = time.monotonic()
            answer = b""
            while True:
                chunk = client.recv(4096)
                if not chunk:
                    break
                answer += chunk
            client.close()
            self.assertLess(time.monotonic() - started, 10.0)
            self.assertTrue(answer.startswith(b"HTTP/1.1 408"), answer)
        finally:
            stop.set()
            for thread in threads:
                thread.join(30)
            for client in sockets:
                client.close()

    def test_concurrent_requests_each_get_their_own_answer(self):
        expected = {}
        for options in OPTION_SETS[:6]:
            expected[query_of(options)] = run_tool(
                "extract", IMAGE, "--json", "-", *tool_arguments(options)).stdout
        queries = list(expected) * 4
        answers = [None] * len(queries)

        def ask(i):
            answers[i] = self.get("/api/extract?" + queries[i])[2]

        threads = [threading.Thread(target=ask, args=(i,)) for i in range(len(queries))]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)
        for query, answer in zip(queries, answers):
            self.assertEqual(answer, expected[query], query)

    def test_images_are_little_endian_floats_with_their_size(self):
        session = json.loads(self.get("/api/session")[2])
        width, height = session["sentWidth"], session["sentHeight"]
        self.assertEqual((width, height), (session["width"], session["height"]))
        pictures = {}
        for which in ("source", "processed", "removed"):
            status, kind, body = self.get("/api/image?which=%s&lights=all" % which)
            self.assertEqual((status, kind), (200, "application/octet-stream"))
            self.assertEqual(struct.unpack_from("<II", body), (width, height))
            self.assertEqual(len(body), 8 + width * height * 12)
            pictures[which] = body[8:]
        self.assertNotEqual(pictures["source"], pictures["processed"])
        changed = 0
        for offset in range(0, len(pictures["source"]), 4 * 997):
            source, processed, removed = (struct.unpack_from("<f", pictures[k], offset)[0]
                                          for k in ("source", "processed", "removed"))
            self.assertEqual(removed, struct.unpack("<f", struct.pack("<f", source - processed))[0])
            changed += removed != 0
        self.assertGreater(changed, 0)

        status, _, mask = self.get("/api/areas?lights=all")
        self.assertEqual(status, 200)
        self.assertEqual(struct.unpack_from("<II", mask), (width, height))
        self.assertEqual(len(mask), 8 + width * height)
        # At the source's own size a cell is one pixel: marked where R, G or B bits changed.
        source, processed = pictures["source"], pictures["processed"]
        self.assertEqual(list(mask[8:]), [int(source[i:i + 12] != processed[i:i + 12])
                                          for i in range(0, len(source), 12)])

    def test_download_is_the_tools_processed_image(self):
        with tempfile.TemporaryDirectory() as directory:
            for options in ([("lights", "1")], [("mode", "blackout"), ("threshold", "3")]):
                with self.subTest(options=options):
                    path = os.path.join(directory, "processed.pfm")
                    result = run_tool("extract", IMAGE, "--output", path, *tool_arguments(options))
                    self.assertEqual(result.returncode, 0, result.stderr)
                    with open(path, "rb") as file:
                        expected = file.read()
                    status, _, body = self.get("/api/download?format=pfm&" + query_of(options))
                    self.assertEqual(status, 200)
                    self.assertEqual(body, expected)

    def test_the_setting_table_lists_the_flags(self):
        table = json.loads(self.get("/api/setting-table")[2])
        self.assertEqual({row["name"] for row in table if row["kind"] == "flag"}, FLAGS)
        self.assertIn("threshold", [row["name"] for row in table])

    def test_scene_exports_are_the_tools(self):
        stem = os.path.splitext(os.path.basename(IMAGE))[0]
        cases = [([], []), ([("lights", "all"), ("rotate", "z:30")],
                            [("aim", "component"), ("lux-scale", "2.5")])]
        with tempfile.TemporaryDirectory() as directory:
            for settings, choices in cases:
                files = {"gltf": "%s-lights.gltf" % stem, "usda": "%s-lights.usda" % stem,
                         "ibl": "%s-lights.ibl" % stem, "blender": "%s-lights.py" % stem}
                arguments = ["--output", os.path.join(directory, "%s-processed.exr" % stem)]
                for option, name in files.items():
                    arguments += ["--" + option, os.path.join(directory, name)]
                arguments += ["--%s=%s" % choice for choice in choices]
                result = run_tool("extract", IMAGE, *arguments, *tool_arguments(settings))
                self.assertEqual(result.returncode, 0, result.stderr)
                for format, name in files.items():
                    with self.subTest(settings=settings, format=format):
                        with open(os.path.join(directory, name), "rb") as file:
                            expected = file.read()
                        status, headers, body = self.get_with_headers("/api/export?" + query_of(
                            [("format", format)] + choices + settings))
                        self.assertEqual(status, 200)
                        self.assertEqual(headers["Content-Disposition"],
                                         'attachment; filename="%s"' % name)
                        self.assertEqual(body, expected)
        for query in ("format=gltf&no-solid-angle=1", "format=gltf&aim=up",
                      "format=gltf&lux-scale=0", "format=obj"):
            with self.subTest(query=query):
                self.assertEqual(self.get("/api/export?" + query)[0], 400)

    def test_session_names_the_image_as_given(self):
        session = json.loads(self.get("/api/session")[2])
        self.assertEqual(session["source"], IMAGE)
        self.assertEqual(session["settings"], [])


class ViewerProcess(unittest.TestCase):
    def test_starting_options_reach_the_page_and_ctrl_c_stops_cleanly(self):
        process, host, port = start_viewer("--no-open", "--threshold", "2", "--no-blur",
                                           "--rotate", "z:30", "--rotate", "x:5")
        try:
            connection = http.client.HTTPConnection(host, port, timeout=30)
            connection.request("GET", "/api/session")
            session = json.loads(connection.getresponse().read())
            connection.close()
        finally:
            out, err = stop_viewer(process)
        self.assertEqual(session["settings"], [["threshold", "2"], ["no-blur", "true"],
                                              ["rotate", "z:30"], ["rotate", "x:5"]])
        self.assertEqual(process.returncode, 0, err)
        self.assertIn("stopped", out)

    def test_ctrl_c_stops_soon_while_a_client_keeps_its_connection(self):
        process, host, port = start_viewer("--no-open")
        connection = http.client.HTTPConnection(host, port, timeout=30)
        try:
            connection.request("GET", "/api/session")
            connection.getresponse().read()
            started = time.monotonic()
            out, err = stop_viewer(process)
            self.assertLess(time.monotonic() - started, 3.0)
        finally:
            connection.close()
        self.assertEqual(process.returncode, 0, err)

    def test_the_browser_opener_gets_the_address(self):
        # A stand-in xdg-open that notes its argument and writes to its standard output, which
        # must not reach the viewer's.
        with tempfile.TemporaryDirectory() as directory:
            noted = os.path.join(directory, "noted")
            opener = os.path.join(directory, "xdg-open")
            with open(opener, "w") as file:
                file.write('#!/bin/sh\necho "$1" > %s\necho opened\n' % noted)
            os.chmod(opener, 0o755)
            env = {**os.environ, "PATH": directory + os.pathsep + os.environ["PATH"],
                   "DISPLAY": ":99"}
            process, host, port = start_viewer(env=env)
            for _ in range(100):
                if os.path.exists(noted) and os.path.getsize(noted) > 0:
                    break
                time.sleep(0.05)
            out, err = stop_viewer(process)
            with open(noted) as file:
                self.assertEqual(file.read().strip(), "http://%s:%d/" % (host, port))
        self.assertEqual(process.returncode, 0, err)
        self.assertNotIn("opened", out)
        self.assertIn("opened", err)

    def test_no_browser_opener_or_display_is_no_error(self):
        with tempfile.TemporaryDirectory() as empty:
            for env, says in (({"PATH": empty, "DISPLAY": ":99"}, "no xdg-open"),
                              ({"DISPLAY": "", "WAYLAND_DISPLAY": ""}, "no display")):
                with self.subTest(says=says):
                    environment = {k: v for k, v in {**os.environ, **env}.items() if v != ""}
                    process, host, port = start_viewer(env=environment)
                    out, err = stop_viewer(process)
                    self.assertEqual(process.returncode, 0, err)
                    self.assertIn("%s to start a browser" % says, err)
                    self.assertIn("open http://%s:%d/" % (host, port), err)

    def test_wide_images_are_sent_at_most_2048_wide(self):
        # A PFM (rows from the bottom) whose every pixel holds its column number.
        width, height = 4100, 10
        row = struct.pack("<%df" % (width * 3), *[float(x) for x in range(width) for _ in range(3)])
        body = answer_for_pfm(width, height, row * height, "/api/image?which=source")
        # Box filter: sent column x is the mean of columns x*W/w ... max((x+1)*W/w, ...) - 1.
        self.assertEqual(struct.unpack_from("<II", body), (2048, 5))
        self.assertEqual(len(body), 8 + 2048 * 5 * 12)
        self.assertEqual(struct.unpack_from("<3f", body, 8), (0.5, 0.5, 0.5))
        # The last column is the mean of columns 4097, 4098 and 4099.
        self.assertEqual(struct.unpack_from("<f", body, 8 + (2048 * 5 - 1) * 12)[0], 4098.0)

    def test_areas_mark_the_cells_of_the_changed_pixels(self):
        # 0.1 everywhere but two bright rectangles, far apart so that the mask is made in more
        # than one band: the clamp changes exactly the rectangles' pixels.
        width, height = 4100, 1100
        rectangles = [(1000, 1200, 300, 400), (3000, 3090, 1000, 1050)]  # columns, rows
        dark, bright = struct.pack("<3f", 0.1, 0.1, 0.1), struct.pack("<3f", 10, 10, 10)
        rows = []
        for y in range(height):
            row = bytearray(dark * width)
            for x0, x1, y0, y1 in rectangles:
                if y0 <= y < y1:
                    row[x0 * 12:x1 * 12] = bright * (x1 - x0)
            rows.append(bytes(row))
        mask = answer_for_pfm(width, height, b"".join(reversed(rows)),
                              "/api/areas?lights=all&min-share=0")
        cells_wide, cells_high = struct.unpack_from("<II", mask)
        self.assertEqual((cells_wide, cells_high), (2048, 549))

        def cells_over(first, end, n_cells, n_pixels):
            """The cells whose box-filter block meets pixels first ... end - 1."""
            return {c for c in range(n_cells)
                    if c * n_pixels // n_cells < end
                    and max((c + 1) * n_pixels // n_cells, c * n_pixels // n_cells + 1) > first}

        expected = set()
        for x0, x1, y0, y1 in rectangles:
            for cy in cells_over(y0, y1, cells_high, height):
                expected |= {cy * cells_wide + cx for cx in cells_over(x0, x1, cells_wide, width)}
        marked = {i for i, cell in enumerate(mask[8:]) if cell}
        self.assertEqual(marked, expected)

    def test_repair_puts_the_stored_types_largest_value_for_infinity(self):
        # A half-float EXR with +inf pixels: repaired, +inf becomes 65504 (half's largest), as
        # `extract` repairs it, not the largest float.
        width, height = 64, 32
        bright = {(10, 5), (11, 5), (10, 6)}
        with tempfile.TemporaryDirectory() as directory:
            exr = os.path.join(directory, "sky.exr")
            write_half_exr(exr, width, height, lambda x, y: float("inf") if (x, y) in bright
                           else 0.2)
            settings = [("repair-non-finite", "1"), ("lights", "all")]
            expected = run_tool("extract", exr, "--json", "-", *tool_arguments(settings))
            self.assertEqual(expected.returncode, 0, expected.stderr)
            process, host, port = start_viewer("--no-open", image=exr)
            try:
                connection = http.client.HTTPConnection(host, port, timeout=60)
                connection.request("GET", "/api/extract?" + query_of(settings))
                answer = connection.getresponse().read()
                connection.close()
            finally:
                stop_viewer(process)
        self.assertEqual(answer, expected.stdout)
        self.assertTrue(json.loads(answer)["run"]["nonFiniteRepaired"])

    def test_another_host_is_announced(self):
        process, host, port = start_viewer("--no-open", "--host", "0.0.0.0")
        try:
            # Bound to every address, the server now answers on another loopback address.
            connection = http.client.HTTPConnection("127.0.0.2", port, timeout=30)
            connection.request("GET", "/api/session")
            self.assertEqual(connection.getresponse().status, 200)
            connection.close()
        finally:
            out, err = stop_viewer(process)
        self.assertEqual(host, "0.0.0.0")
        self.assertIn("not only on this machine", err)

    def test_a_second_viewer_on_the_same_port_fails(self):
        process, host, port = start_viewer("--no-open")
        try:
            result = subprocess.run([TOOL, "view", IMAGE, "--no-open", "--port", str(port)],
                                    capture_output=True, text=True, timeout=60)
        finally:
            stop_viewer(process)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("port %d is in use" % port, result.stderr)

    def test_bad_starting_options_are_usage_errors(self):
        options, message = SETTING_ERRORS[0]
        result = run_tool("view", IMAGE, "--no-open", *tool_arguments(options))
        self.assertEqual(result.returncode, 2)
        self.assertIn(message.encode(), result.stderr)
        result = run_tool("view", IMAGE + ".missing", "--no-open")
        self.assertEqual(result.returncode, 2)


if __name__ == "__main__":
    TOOL, IMAGE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
