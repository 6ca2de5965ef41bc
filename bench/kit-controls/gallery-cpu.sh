#!/bin/sh
# CPU used by parvox-gallery showing one animated talk button (recording), over 10 s, as a
# share of one core. Runs under Xvfb when it is installed, else on the offscreen platform.
# Usage: bench/kit-controls/gallery-cpu.sh [build-dir] [seconds]
set -eu
build=${1:-build}
seconds=${2:-10}
gallery="$build/bin/parvox-gallery"
[ -x "$gallery" ] || { echo "no $gallery: build the parvox-gallery target first" >&2; exit 1; }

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

QT_QPA_PLATFORM=$platform "$gallery" --single >/dev/null 2>&1 &
gallery_pid=$!
sleep 2 # start-up is not what is measured

ticks() { awk '{ print $14 + $15 }' "/proc/$gallery_pid/stat"; }
hz=$(getconf CLK_TCK)
before=$(ticks)
sleep "$seconds"
after=$(ticks)
kill -0 "$gallery_pid" 2>/dev/null || { echo "the gallery stopped during the measurement" >&2; exit 1; }
awk -v a="$before" -v b="$after" -v hz="$hz" -v s="$seconds" -v p="$platform" \
    'BEGIN { printf "gallery --single on %s: %.2f %% of one core over %d s (%d ticks)\n", p, 100 * (b - a) / hz / s, s, b - a }'
