#!/bin/sh
# Runs the extraction benchmarks and prints one table: for each image size, every stage's time
# with the weights-once blur and bounds-tested dilation (before) and with the fast paths
# (after), and each against the floor: one read of the source plus one copy of it into fresh
# huge-page memory, both measured in the same run. The older floors (a copy into fresh memory
# without huge pages, a copy into memory written before) stand beside it. Each size ends with
# a line saying whether the extraction is within 1.0 times the floor. Then the first
# extractions of a fresh process against the steady state (goal: 1.5 times at most), their page
# faults, the peak resident memory against the buffers (goal: 1.1 times at most), the viewer's
# re-extraction of an 8K image (goal: 150 ms at most), and the extraction against an OpenCV
# pipeline on every core. The image library copies and resizes on every core (THREADS sets
# another count); the extraction itself runs on one.
#
#   bench/run_table.sh [build-dir] [extra benchmark options...]
#
# The build directory must have been configured with -DZOK_BUILD_BENCHMARKS=ON (default:
# build/release). REPETITIONS (default 5) and MIN_TIME (seconds per repetition, default 0.5)
# set the effort; the table shows the median of the repetitions, which run interleaved in
# random order so that a change in the machine's load falls on all benchmarks alike.
set -eu

build_dir=${1:-build/release}
[ $# -gt 0 ] && shift
bench="$build_dir/bench/zok-extraction-bench"
if [ ! -x "$bench" ]; then
    echo "no $bench: configure with -DZOK_BUILD_BENCHMARKS=ON and build first" >&2
    exit 1
fi

threads=${THREADS:-$(nproc)}
json=$(mktemp)
trap 'rm -f "$json"' EXIT
"$bench" --zok_threads="$threads" \
    --benchmark_repetitions="${REPETITIONS:-5}" \
    --benchmark_min_time="${MIN_TIME:-0.5}" \
    --benchmark_min_warmup_time=0.2 \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_format=json --benchmark_out="$json" --benchmark_out_format=json \
    "$@" >/dev/null

/usr/bin/python3 - "$json" "$threads" <<'EOF'
import json
import sys

with open(sys.argv[1]) as f:
    report = json.load(f)

# Median time of each benchmark, in milliseconds, by (stage, size), and the share of the map
# the blur where it matters took.
times = {}
shares = {}
for run in report["benchmarks"]:
    if run.get("aggregate_name") != "median" or run.get("error_occurred"):
        continue
    stage, size = run["run_name"].split("/")[:2]
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run["time_unit"]]
    times[(stage, size)] = run["real_time"] * scale
    if "share" in run:
        shares[size] = run["share"]

sizes = sorted({size for _, size in times}, key=lambda s: int(s.split("x")[0]))
# (label, before, after): stages whose code did not change show one time in both columns.
rows = [
    ("downscale", "downscale", "downscale"),
    ("map", "map", "map"),
    ("blur", "blur-before", "blur"),
    ("blur where it matters", "blur", "blur-where-it-matters"),
    ("dilation", "dilation-before", "dilation"),
    ("processed copy", "copy", "copy"),
    ("scan with runs", "scan", "scan"),
    ("regions", "regions", "regions"),
    ("lights (incl. regions)", "lights", "lights"),
    ("extraction, whole map", "extract-before", "extract-whole-map"),
    ("extraction, total", "extract-before", "extract"),
]
floors = [
    ("read the source once", "read"),
    ("copy into huge pages", "copy-huge"),
    ("copy into new memory", "copy-fresh"),
    ("copy into touched mem.", "copy-touched"),
]
GOAL = 1.0

def ms(value):
    return f"{'-':>10}" if value is None else f"{value:10.2f}"

def ratio(a, b):
    return "-" if a is None or b is None or b == 0 else f"{a / b:8.2f}"

context = report.get("context", {})
print(f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz, "
      f"{context.get('date', '')}; median of the repetitions, milliseconds")
print("floor = read the source once + copy it into fresh huge-page memory (same run)")
print(f"the image library's copies and resizes on {sys.argv[2]} threads, the extraction on one")
print()
header = (f"{'size':<11} {'stage':<24} {'before':>10} {'after':>10} {'speed-up':>8} "
          f"{'before÷floor':>12} {'after÷floor':>11} {'after÷new-mem':>13}")
print(header)
print("-" * len(header))
verdicts = []
for size in sizes:
    read = times.get(("read", size))
    huge = times.get(("copy-huge", size))
    fresh = times.get(("copy-fresh", size))
    floor = None if read is None or huge is None else read + huge
    print(f"{size:<11} {'floor (read + huge copy)':<24} {'':>10} {ms(floor)}")
    for label, name in floors:
        print(f"{'':<11} {label:<24} {'':>10} {ms(times.get((name, size)))}")
    for label, before_name, after_name in rows:
        before = times.get((before_name, size))
        after = times.get((after_name, size))
        print(f"{'':<11} {label:<24} {ms(before)} {ms(after)} {ratio(before, after):>8} "
              f"{ratio(before, floor):>12} {ratio(after, floor):>11} {ratio(after, fresh):>13}")
    plain = times.get(("blur-plain", size))
    if plain is not None:
        after = times.get(("blur", size))
        print(f"{'':<11} {'blur, plain form':<24} {ms(plain)} {ms(after)} "
              f"{ratio(plain, after):>8}")
    if size in shares:
        print(f"{'':<11} {'share of the map blurred':<24} {'':>10} {100 * shares[size]:9.1f}%")
    total = times.get(("extract", size))
    if total is not None and floor:
        share = total / floor
        verdict = "within" if share <= GOAL else "NOT within"
        verdicts.append(f"{size}: extraction {total:.1f} ms = {share:.2f} x the floor "
                        f"({floor:.1f} ms): {verdict} the {GOAL} x goal")
    print()
for line in verdicts:
    print(line)
EOF

# First use and memory: each size in a process of its own.
echo
for size in ${FIRST_USE_SIZES:-8192x4096 16384x8192}; do
    "$bench" --zok_threads="$threads" --zok_first_use="$size"
done

# The viewer's re-extraction of an 8K image: what the page waits for after a setting moves.
echo
viewer_bench="$build_dir/bench/zok-viewer-bench"
if [ -x "$viewer_bench" ]; then
    "$viewer_bench" --zok_threads="$threads" --benchmark_filter='^(Extract|Refresh)/w:8192' \
        --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
        --benchmark_format=json 2>/dev/null | /usr/bin/python3 -c '
import json, sys
GOAL = 150.0
for run in json.load(sys.stdin)["benchmarks"]:
    if run.get("aggregate_name") != "median":
        continue
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run["time_unit"]]
    ms = run["real_time"] * scale
    verdict = "within" if ms <= GOAL else "NOT within"
    name = run["run_name"]
    print(f"viewer {name}: {ms:.1f} ms, median of 5: {verdict} the {GOAL:.0f} ms goal")
'
else
    echo "zok-viewer-bench not built (the viewer is off): the viewer goal is not measured"
fi

# Against an OpenCV pipeline of the same steps on every core, where OpenCV was found.
echo
if [ -x "$build_dir/bench/zok-opencv-bench" ]; then
    "$build_dir/bench/zok-opencv-bench" 8192x4096
else
    echo "zok-opencv-bench not built (OpenCV not found when configuring; Debian: libopencv-dev):" \
        "the comparison with an OpenCV pipeline is skipped"
fi
