#!/bin/sh
# One animated talk button (parvox-gallery --single: recording, steady level) of each build
# given, beside its floor (bench/bare_repaint: a plain 300 × 300 widget refilled at 60 Hz), in
# one run, rounds interleaved; each a fresh process measured by gallery-cpu.sh. Prints each run,
# then the medians and each build's ratio to the floor.
# Usage: bench/kit-controls/gallery-side-by-side.sh [--rounds N] [--seconds S] BUILD_DIR [BUILD_DIR…]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
rounds=3
seconds=10
while [ $# -gt 0 ]; do
    case $1 in
        --rounds) rounds=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        *) break ;;
    esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--rounds N] [--seconds S] BUILD_DIR [BUILD_DIR…]" >&2; exit 2; }
floor_build=$(eval echo "\${$#}") # the floor program of the last build
out=$(mktemp)
trap 'rm -f "$out"' EXIT INT TERM
round=0
while [ "$round" -lt "$rounds" ]; do
    round=$((round + 1))
    share=$("$here/gallery-cpu.sh" --bare "$floor_build" "$seconds" 1 | sed -n 's/.*: \([0-9.]*\) % of one core.*/\1/p')
    echo "round $round floor $share" | tee -a "$out"
    for build in "$@"; do
        share=$("$here/gallery-cpu.sh" "$build" "$seconds" 1 | sed -n 's/.*: \([0-9.]*\) % of one core.*/\1/p')
        echo "round $round $build $share" | tee -a "$out"
    done
done
echo
echo "| What | CPU % of a core (median of $rounds, ${seconds} s each) | ×floor |"
echo "|---|---|---|"
awk '{ v[$3] = v[$3] " " $4 } END {
    for (k in v) { n = split(substr(v[k], 2), a, " "); for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        m[k] = n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
    printf "| floor: bare 300 × 300 widget at 60 Hz | %.2f | 1× |\n", m["floor"]
    for (k in m) if (k != "floor") printf "| %s: one talk button recording | %.2f | %.2f× |\n", k, m[k], m[k] / m["floor"] }' "$out"
echo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
