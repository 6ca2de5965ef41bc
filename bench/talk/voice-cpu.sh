#!/bin/bash
# parvox-talk's CPU and wake-ups with its window focused and idle, then recording (the space
# bar held, as a user holds the talk button), beside the floor `parecord | opusenc` recording the
# same PulseAudio source at the same rate, in one run: rounds interleave the builds given (for
# example the one before a change and the one after) and the floor. Everything runs under a
# private Xvfb, PulseAudio, session bus and Secret Service, beside a local parvox-lead --headless.
# Prints one JSON line a measurement (with each thread's wake-ups and CPU, from the time each
# thread spent on a CPU), then a table of medians with each row's ratio to its floor.
# Usage: bench/talk/voice-cpu.sh [--rounds N] [--seconds S] [--settle S] BUILD_DIR [BUILD_DIR…]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=3 seconds=10 settle=8
while [ $# -gt 0 ]; do
  case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--rounds N] [--seconds S] [--settle S] BUILD_DIR [BUILD_DIR…]" >&2; exit 2; }
builds=()
for b in "$@"; do builds+=("$(cd "$b" && pwd)"); done

# The pairing token goes to a throw-away Secret Service, never the user's keyring.
if [ -z "${VOICE_CPU_INNER:-}" ]; then
  VOICE_CPU_INNER=1 exec "$root/tests/kit-secure/with-keyring.sh" "$0" --rounds "$rounds" --seconds "$seconds" --settle "$settle" "${builds[@]}"
fi
for tool in Xvfb pulseaudio pactl parecord opusenc xdotool; do
  command -v "$tool" >/dev/null || { echo "{\"skipped\":\"$tool missing\"}"; exit 0; }
done

home=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$home"
}
trap cleanup EXIT INT TERM

export HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state XDG_DATA_HOME=$home/data
export XDG_CACHE_HOME=$home/cache PULSE_RUNTIME_PATH=$home/pulse QT_QPA_PLATFORM=xcb
unset $(env | grep -o '^PARVOX_[A-Z_]*' || true) QT_QPA_PLATFORM_PLUGIN_PATH XDG_CURRENT_DESKTOP
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME"

wait_for() { # seconds, command...: bounded polling while a child starts
  local tries=$(($1 * 10)); shift
  for ((i = 0; i < tries; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

# No key repeat within reach: a held key is one press and one release, as a held button.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -ardelay 600000 3>"$home/display" 2>/dev/null &
pids+=($!)
wait_for 10 test -s "$home/display"
export DISPLAY=:$(head -n1 "$home/display")


pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=true -L module-native-protocol-unix \
  -L "module-null-sink sink_name=speaker" -L "module-null-sink sink_name=voice" \
  -L "module-remap-source source_name=micro master=voice.monitor" >/dev/null 2>&1 &
pids+=($!)
wait_for 10 pactl info
pactl set-default-sink speaker && pactl set-default-source micro
# A null sink nobody listens to renders every 2 s, and a stream that then connects gets nothing
# until that render is due (up to 2 s; a note held in that window was shorter than 0.3 s and not
# sent). A listener that asks for 250 ms keeps the sink rendering at least that often; it takes
# its data at whatever pace the measured stream sets, so their wake-ups stay their own.
parecord --device=micro --raw --format=s16le --rate=16000 --channels=1 --latency-msec=250 >/dev/null 2>&1 &
pids+=($!)
keeper=$!

lead_build=${builds[${#builds[@]}-1]}
port=$("$lead_build/share/parvox-lead/node" -e \
  "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")
mkfifo "$home/lead-in"
PARVOX_PORT=$port PARVOX_PUBLIC_URL=http://127.0.0.1:$port PARVOX_DATA_DIR=$home/server-data \
  PARVOX_ENV_FILE=$home/none.env "$lead_build/bin/parvox-lead" --headless --json <"$home/lead-in" >"$home/lead.jsonl" 2>/dev/null &
pids+=($!)
exec 5>"$home/lead-in"
wait_for 30 grep -q '"url":"parvox://pair' "$home/lead.jsonl"
link=$(grep -o '"url":"parvox://pair[^"]*"' "$home/lead.jsonl" | tail -n1 | cut -d'"' -f4)
diag=$XDG_CONFIG_HOME/parvox-lead/parvox-talk.conf

switches() { # pids…: the voluntary context switches of all their threads
  local total=0 n
  for pid in "$@"; do
    for status in /proc/"$pid"/task/*/status; do
      n=$(awk '/^voluntary_ctxt_switches/ {print $2}' "$status" 2>/dev/null || echo 0)
      total=$((total + ${n:-0}))
    done
  done
  echo "$total"
}
threads() { # pids…: "tid name switches nanoseconds-on-CPU", one a line
  for pid in "$@"; do
    for task in /proc/"$pid"/task/*; do
      echo "$(basename "$task") $({ tr ' ' _ <"$task/comm"; } 2>/dev/null) $(awk '/^voluntary_ctxt_switches/ {print $2}' "$task/status" 2>/dev/null) $(cut -d' ' -f1 "$task/schedstat" 2>/dev/null)"
    done
  done
}

# CPU from each thread's time on a CPU in nanoseconds (schedstat), not the 10 ms clock ticks
# of stat, whose rounding alone is 0.1 % of a core over 10 s; a thread that ends within the
# window is left out (none do while idle or recording).
measure() { # label round pids…: one JSON line over $seconds, with the busiest threads
  local label=$1 round=$2; shift 2
  local w0 w1 t0 t1 load
  load=$(cut -d' ' -f1 /proc/loadavg)
  threads "$@" >"$home/threads0"
  w0=$(switches "$@"); t0=$(date +%s.%N)
  sleep "$seconds"
  w1=$(switches "$@"); t1=$(date +%s.%N)
  threads "$@" >"$home/threads1"
  awk -v l="$label" -v r="$round" -v w="$((w1 - w0))" -v t0="$t0" -v t1="$t1" -v load="$load" '
    FILENAME == ARGV[1] { before[$1] = $3; ns[$1] = $4; next }
    { d = $3 - before[$1]; if (d > 0) by = by sprintf("%s\"%s\":%d", by ? "," : "", $2, d)
      c = $4 - ns[$1]; total += c
      if (c >= 5e6) cpu = cpu sprintf("%s\"%s\":%.2f", cpu ? "," : "", $2, 100 * c / 1e9 / (t1 - t0)) }
    END {
      s = t1 - t0
      printf "{\"what\":\"%s\",\"round\":%d,\"seconds\":%.1f,\"cpuPercent\":%.2f,\"wakeupsPerMinute\":%d,\"load\":%s,\"byThread\":{%s},\"cpuPercentByThread\":{%s}}\n", l, r, s, 100 * total / 1e9 / s, 60 * w / s, load, by, cpu }' "$home/threads0" "$home/threads1"
}

newest_start() { sed -n 's/^diag=//p' "$diag" 2>/dev/null | grep -o '[0-9:]* Enregistrement commencé' | head -n1 || true; }

talk_run() { # build round: idle focused, then recording, in a fresh parvox-talk
  local build=$1 round=$2 name talk window
  name=$(basename "$(dirname "$build")")/$(basename "$build")
  "$build/bin/parvox-talk" --size 360x720 --light >/dev/null 2>&1 &
  talk=$!
  pids+=($talk)
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "Parvox Talk" | head -n1)
  xdotool windowfocus --sync "$window"
  if ! grep -q "nements en direct ouverts" "$diag" 2>/dev/null; then
    xdotool type --delay 1 "$link"
    xdotool key Return
  fi
  wait_for 20 grep -q "nements en direct ouverts" "$diag" || { echo '{"error":"no live events"}'; exit 1; }
  sleep "$settle"
  xdotool windowfocus --sync "$window"
  measure "$name: idle, window focused" "$round" "$talk"
  # The diagnostics keep the last 60 lines, newest first: this note is a "Note vocale" line
  # newer than a recording start that was not there before the press.
  local started
  started=$(newest_start)
  xdotool keydown space
  sleep 1 # the capture's start is not what is measured
  measure "$name: recording" "$round" "$talk"
  xdotool keyup space
  sent() {
    local lines
    lines=$(sed -n 's/^diag=//p' "$diag")
    [ "$(newest_start)" != "$started" ] && [[ "${lines%%Enregistrement commencé*}" == *"Note vocale"* ]]
  }
  wait_for 20 sent || echo '{"warning":"no note was sent"}'
  kill "$talk"; wait "$talk" 2>/dev/null || true
  [ -n "${VOICE_CPU_KEEP:-}" ] && cp "$diag" "$VOICE_CPU_KEEP/diag-$round-$(basename "$(dirname "$build")")" 2>/dev/null
  true
}

floor_run() { # round
  local rec enc
  parecord --raw --format=s16le --rate=16000 --channels=1 --latency-msec=60 2>/dev/null |
    opusenc --quiet --raw --raw-rate 16000 --raw-chan 1 --bitrate 24 - "$home/floor.opus" 2>/dev/null &
  sleep 1
  # The newest of each: the floor's recorder started after the sink's listener ($keeper).
  rec=$(pgrep -n -x parecord); enc=$(pgrep -n -x opusenc)
  [ "$rec" != "$keeper" ] || { echo '{"error":"the floor recorder was not found"}'; exit 1; }
  measure "floor: parecord | opusenc" "$1" "$rec" "$enc"
  kill "$rec" "$enc" 2>/dev/null || true
  wait 2>/dev/null || true
}

# Each round turns the order (the floor among the builds), so that none always runs first or
# last: the machine drifts between the runs of one round by as much as a change measures.
entries=("${builds[@]}" floor)
for ((round = 1; round <= rounds; round++)); do
  for ((k = 0; k < ${#entries[@]}; k++)); do
    entry=${entries[(k + round - 1) % ${#entries[@]}]}
    if [ "$entry" = floor ]; then floor_run "$round"; else talk_run "$entry" "$round"; fi
  done
done | tee "$home/results.jsonl"

"$lead_build/share/parvox-lead/node" -e '
const rows = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").map(JSON.parse).filter((r) => r.what);
const med = (a) => { const s = [...a].sort((x, y) => x - y); return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2; };
const by = new Map();
for (const r of rows) { if (!by.has(r.what)) by.set(r.what, []); by.get(r.what).push(r); }
const floor = by.get("floor: parecord | opusenc") || [];
const floorCpu = med(floor.map((r) => r.cpuPercent));
console.log(`\n| What | CPU % of a core (median of ${floor.length}) | Wake-ups a minute | Ratio to the floor (CPU) |\n|---|---|---|---|`);
for (const [what, rs] of by) {
  const cpu = med(rs.map((r) => r.cpuPercent)), wake = med(rs.map((r) => r.wakeupsPerMinute));
  const ratio = what.endsWith("recording") ? `${(cpu / floorCpu).toFixed(2)}×` : what.startsWith("floor") ? "1×" : "—";
  console.log(`| ${what} | ${cpu.toFixed(2)} | ${Math.round(wake)} | ${ratio} |`);
}
console.log(`\nload average (1 min) over the run: ${Math.min(...rows.map((r) => r.load))}–${Math.max(...rows.map((r) => r.load))}, ${require("os").cpus().length} cores`);
' "$home/results.jsonl"
