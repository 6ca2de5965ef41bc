#!/bin/bash
# parvox-talk at rest: started under Xvfb (QT_QPA_PLATFORM=xcb) beside PulseAudio, paired by
# its link to a local parvox-lead --headless, live events open, then left alone. Counts the
# voluntary context switches of all its threads (as bench/perf/idle.js does) and its CPU time
# over two idle periods, and prints one JSON line for each:
# - "focused": the window has the input focus (given by xdotool windowfocus, as for typing the
#   link): the idle talk button breathes, its frame clock running at the screen's refresh rate;
# - "inactive": the input focus moved to the root window (xdotool windowfocus on it, there being
#   no window manager), as when the user works in another window: the window stays mapped and
#   exposed, Qt sees it deactivated, and the breath rests.
# Usage: bench/talk/idle.sh [build dir=build-talk] [idle seconds=20] [settle seconds=35]
# TALK_IDLE_MOTION=reduced: the desktop's animations off (GTK's settings.ini), which stops the
# idle talk button's breathing in both periods.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build-talk}" && pwd)
idle=${2:-20}
settle=${3:-35} # past start-up and the 30 s expiry of idle pool threads (the keychain read)

# The pairing token goes to a throw-away Secret Service, never the user's keyring.
if [ -z "${TALK_IDLE_INNER:-}" ]; then
  TALK_IDLE_INNER=1 exec "$root/tests/kit-secure/with-keyring.sh" "$0" "$build" "$idle" "$settle"
fi

for tool in Xvfb pulseaudio pactl xdotool; do
  command -v "$tool" >/dev/null || { echo "{\"skipped\":\"$tool missing\"}"; exit 0; }
done

home=$(mktemp -d)
pids=()
cleanup() {
  # Children only, by id; the app first so it does not see its server go.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  rm -rf "$home"
}
trap cleanup EXIT INT TERM

export HOME=$home XDG_CONFIG_HOME=$home/config XDG_STATE_HOME=$home/state XDG_DATA_HOME=$home/data
export PULSE_RUNTIME_PATH=$home/pulse QT_QPA_PLATFORM=xcb
unset $(env | grep -o '^PARVOX_[A-Z_]*' || true) QT_QPA_PLATFORM_PLUGIN_PATH
unset XDG_CURRENT_DESKTOP
mkdir -p "$XDG_CONFIG_HOME" "$XDG_STATE_HOME" "$XDG_DATA_HOME"
motion=${TALK_IDLE_MOTION:-full}
if [ "$motion" = reduced ]; then
  mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
  printf '[Settings]\ngtk-enable-animations=false\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
fi

wait_for() { # seconds, command...: bounded polling while a child starts
  local tries=$(($1 * 10)); shift
  for ((i = 0; i < tries; i++)); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$home/display" 2>/dev/null &
pids+=($!)
wait_for 10 test -s "$home/display"
export DISPLAY=:$(head -n1 "$home/display")

# A sound server with a source, so Qt Multimedia finds a microphone as on a desktop.
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=true -L module-native-protocol-unix \
  -L "module-null-sink sink_name=speaker" -L "module-null-sink sink_name=voice" \
  -L "module-remap-source source_name=micro master=voice.monitor" >/dev/null 2>&1 &
pids+=($!)
wait_for 10 pactl info
pactl set-default-sink speaker && pactl set-default-source micro

port=$("$build/share/parvox-lead/node" -e \
  "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})")
mkfifo "$home/lead-in"
PARVOX_PORT=$port PARVOX_PUBLIC_URL=http://127.0.0.1:$port PARVOX_DATA_DIR=$home/server-data \
  PARVOX_ENV_FILE=$home/none.env "$build/bin/parvox-lead" --headless --json <"$home/lead-in" >"$home/lead.jsonl" 2>/dev/null &
pids+=($!)
exec 5>"$home/lead-in" # holds its stdin open
wait_for 30 grep -q '"url":"parvox://pair' "$home/lead.jsonl"
link=$(grep -o '"url":"parvox://pair[^"]*"' "$home/lead.jsonl" | tail -n1 | cut -d'"' -f4)

"$build/bin/parvox-talk" --size 360x720 --light >/dev/null 2>&1 &
talk=$!
pids+=($talk)
window=$(timeout 20 xdotool search --sync --onlyvisible --name "Parvox Talk" | head -n1)
xdotool windowfocus --sync "$window"
xdotool type --delay 1 "$link"
xdotool key Return
diag=$XDG_CONFIG_HOME/parvox-lead/parvox-talk.conf
if ! wait_for 20 grep -q "nements en direct ouverts" "$diag"; then
  echo '{"error":"the live events did not open after pairing"}'
  exit 1
fi

sleep "$settle"
switches() { # tid count, one a line
  for status in /proc/"$talk"/task/*/status; do
    awk -v tid="$(basename "$(dirname "$status")")" '/^voluntary_ctxt_switches/ {print tid, $2}' "$status" 2>/dev/null || true
  done
}
cpu_ticks() { awk '{print $14 + $15}' /proc/"$talk"/stat; }
names() { for t in /proc/"$talk"/task/*; do echo "$(basename "$t") $(cat "$t/comm" 2>/dev/null)"; done; }

measure() { # label: one JSON line over $idle seconds
  local load ticks0 ticks1 t0 t1 rss
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  switches >"$home/before"; ticks0=$(cpu_ticks); t0=$(date +%s.%N)
  sleep "$idle"
  switches >"$home/after"; ticks1=$(cpu_ticks); t1=$(date +%s.%N)
  names >"$home/names"
  rss=$(awk '/^VmRSS/ {print $2}' /proc/"$talk"/status)
  # Per thread: after − before (threads that started meanwhile count from zero).
  awk -v hz="$(getconf CLK_TCK)" -v t0="$t0" -v t1="$t1" -v k0="$ticks0" -v k1="$ticks1" -v load="$load" \
      -v rss="$rss" -v nproc="$(nproc)" -v motion="$motion" -v window="$1" '
    FILENAME == ARGV[1] { before[$1] = $2; next }
    FILENAME == ARGV[2] { d = $2 - before[$1]; total += d; delta[$1] = d; threads++; next }
    { name = $2; for (i = 3; i <= NF; i++) name = name " " $i; if (delta[$1] > 0) busy = busy sprintf("%s\"%s\":%d", busy ? "," : "", name, delta[$1]) }
    END {
      secs = t1 - t0
      printf "{\"program\":\"parvox-talk\",\"platform\":\"xcb\",\"motion\":\"%s\",\"window\":\"%s\",", motion, window
      printf "\"idleSeconds\":%.1f,\"threads\":%d,\"rssMiB\":%.1f,", secs, threads, rss / 1024
      printf "\"wakeups\":%d,\"wakeupsPerSecond\":%.2f,\"cpuMs\":%d,\"cpuPercent\":%.3f,\"byThread\":{%s},", total, total / secs, (k1 - k0) * 1000 / hz, 100 * (k1 - k0) / hz / secs, busy
      printf "\"nproc\":%d,\"loadAverage\":\"%s\"}\n", nproc, load
    }' "$home/before" "$home/after" "$home/names"
}

xdotool windowfocus --sync "$window"
measure focused

# The root window takes the focus; Qt's xcb back end deactivates the window shortly after its
# FocusOut, once no other of its windows has taken the focus.
root_window=$(xdotool search --maxdepth 0 --name '.*' | head -n1)
xdotool windowfocus --sync "$root_window"
sleep 2
measure inactive
