#!/bin/sh
# Times what a user of the tool waits for: `hdri-lights extract` on a generated 8K and 16K
# OpenEXR file (32-bit float, ZIP), reading only and reading and writing the processed image,
# against OpenImageIO's oiiotool reading (and writing) the same file on all cores, plus the
# extraction on its own. Runs interleaved, REPETITIONS times (default 5); medians.
#
#   bench/tool_bench.sh [build-dir]
#
# The build directory must have been configured with -DZOK_BUILD_BENCHMARKS=ON (default:
# build/release). Without oiiotool (Debian's openimageio-tools) the comparison is skipped and
# says so; the tool's own times are still printed. SIZES (default "8192x4096 16384x8192")
# and THREADS (default: every core) change the runs.
set -eu

build_dir=${1:-build/release}
bench="$build_dir/bench/zok-extraction-bench"
tool="$build_dir/tools/hdri-lights"
for program in "$bench" "$tool"; do
    if [ ! -x "$program" ]; then
        echo "no $program: configure with -DZOK_BUILD_BENCHMARKS=ON and build first" >&2
        exit 1
    fi
done
threads=${THREADS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

oiio=$(command -v oiiotool || true)
if [ -z "$oiio" ]; then
    echo "oiiotool not found (Debian: openimageio-tools): the comparison with it is skipped"
fi

# Seconds of wall time of one command, its output thrown away.
seconds() {
    if ! /usr/bin/time -f %e -o "$work/time" "$@" >/dev/null 2>"$work/errors"; then
        echo "failed: $*" >&2
        cat "$work/errors" >&2
        exit 1
    fi
    tail -n 1 "$work/time"
}

median() {
    sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

for size in ${SIZES:-8192x4096 16384x8192}; do
    input="$work/scene-$size.exr"
    "$bench" --zok_write_scene="$size:$input"
    : >"$work/tool-read" && : >"$work/tool-write" && : >"$work/oiio-read" && : >"$work/oiio-write"
    for _ in $(seq "${REPETITIONS:-5}"); do
        seconds "$tool" extract "$input" --threads "$threads" >>"$work/tool-read"
        seconds "$tool" extract "$input" --threads "$threads" \
            --output "$work/tool-out.exr" >>"$work/tool-write"
        if [ -n "$oiio" ]; then
            seconds "$oiio" --threads "$threads" "$input" --printstats >>"$work/oiio-read"
            seconds "$oiio" --threads "$threads" "$input" -d float --compression zip \
                -o "$work/oiio-out.exr" >>"$work/oiio-write"
        fi
    done
    # The extraction on its own: the median of the steady state in a fresh process.
    extraction=$("$bench" --zok_threads="$threads" --zok_first_use="$size" | sed -n 's/.*then median \([0-9.]*\) ms.*/\1/p')
    toolRead=$(median <"$work/tool-read")
    toolWrite=$(median <"$work/tool-write")
    echo
    echo "$size, $threads threads, median of ${REPETITIONS:-5}, seconds of wall time"
    echo "  extraction in memory                  $(awk -v e="$extraction" 'BEGIN { printf "%.3f", e / 1000 }')"
    echo "  hdri-lights extract                   $toolRead"
    echo "  hdri-lights extract --output p.exr    $toolWrite"
    if [ -n "$oiio" ]; then
        oiioRead=$(median <"$work/oiio-read")
        oiioWrite=$(median <"$work/oiio-write")
        echo "  oiiotool read                         $oiioRead"
        echo "  oiiotool read + write (ZIP, float)    $oiioWrite"
        awk -v t="$toolRead" -v o="$oiioRead" -v e="$extraction" -v label="read" 'BEGIN {
            r = t / (o + e / 1000)
            printf "  %s: the tool takes %.2f x oiiotool + extraction: %s the 1.0 x goal\n",
                label, r, r <= 1.0 ? "within" : "NOT within" }'
        awk -v t="$toolWrite" -v o="$oiioWrite" -v e="$extraction" -v label="read + write" 'BEGIN {
            r = t / (o + e / 1000)
            printf "  %s: the tool takes %.2f x oiiotool + extraction: %s the 1.0 x goal\n",
                label, r, r <= 1.0 ? "within" : "NOT within" }'
    fi
    rm -f "$input" "$work/tool-out.exr" "$work/oiio-out.exr"
done
