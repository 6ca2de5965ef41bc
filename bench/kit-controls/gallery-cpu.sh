#!/bin/sh
# CPU used by parvox-gallery showing one animated talk button (recording, steady level), as a
# share of one core, over <seconds> per run and <runs> runs (a fresh gallery each); prints each
# run and the median. Runs under Xvfb when it is installed, else on the offscreen platform.
# --bare measures instead a plain 300 × 300 widget refilled at the same rate (bench/bare_repaint):
# the share of Qt and the window system alone.
# Usage: bench/kit-controls/gallery-cpu.sh [--bare] [build-dir] [seconds] [runs]
set -eu
bare=0
if [ "${1:-}" = "--bare" ]; then
    bare=1
    shift
fi
build=${1:-build}
seconds=${2:-20}
runs=${3:-5}
if [ $bare -eq 1 ]; then
    gallery="$build/bench/bare_repaint"
    name="bare_repaint"
    set --
else
    gallery="$build/bin/parvox-gallery"
    name="gallery --single"
    set -- --single
fi
[ -x "$gallery" ] || { echo "no $gallery: build it first" >&2; exit 1; }

xvfb_pid=
gallery_pid=
cleanup() {
    [ -n "$gallery_pid" ] && kill "$gallery_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT INT TERM

if command -v Xvfb >/dev/null 2>&1; then
    display=:$((90 + $$ % 100))
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
    platform=xcb
    export DISPLAY="$display"
else
    platform=offscreen
fi

hz=$(getconf CLK_TCK)
results=
run=0
while [ "$run" -lt "$runs" ]; do
    run=$((run + 1))
    QT_QPA_PLATFORM=$platform "$gallery" "$@" >/dev/null 2>&1 &
    gallery_pid=$!
    sleep 2 # start-up is not what is measured
    before=$(awk '{ print $14 + $15 }' "/proc/$gallery_pid/stat")
    sleep "$seconds"
    after=$(awk '{ print $14 + $15 }' "/proc/$gallery_pid/stat")
    kill -0 "$gallery_pid" 2>/dev/null || { echo "the gallery stopped during the measurement" >&2; exit 1; }
    kill "$gallery_pid"
    wait "$gallery_pid" 2>/dev/null || true
    gallery_pid=
    share=$(awk -v a="$before" -v b="$after" -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f", 100 * (b - a) / hz / s }')
    echo "$name on $platform: $share % of one core over $seconds s ($((after - before)) ticks)"
    results="$results $share"
done
if [ "$runs" -gt 1 ]; then
    echo "$results" | tr ' ' '\n' | sed '/^$/d' | sort -n | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "median of %d runs: %.2f %% of one core (%.2f–%.2f)\n", NR, m, v[1], v[NR] }'
fi
