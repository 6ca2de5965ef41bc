#!/usr/bin/env bash
# system-node.sh SOURCE_DIR BUILD_DIR
# Nothing of the build, the tools or the app depends on a node found on PATH: with none at all,
# and with a Node.js 18 first on PATH (Debian 12's), the runtime check passes, the pinned runtime
# runs the server's type check, and the headless app starts its server and shows a pairing code.
set -uo pipefail
source=$1
build=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/parvox-system-node.XXXXXX")
lead_pid=
cleanup() {
  [ -n "$lead_pid" ] && kill -KILL "$lead_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "ÉCHEC ($variant) : $*" >&2; exit 1; }

# A PATH with every program of the system but node.
mkdir -p "$work/no-node"
for dir in /usr/local/bin /usr/bin /bin; do
  for program in "$dir"/*; do
    name=${program##*/}
    case $name in node | nodejs) continue ;; esac
    [ -e "$work/no-node/$name" ] || ln -s "$program" "$work/no-node/$name"
  done
done
# Answers as Debian 12's node does, and fails whatever it is asked to run.
mkdir -p "$work/node18"
cat >"$work/node18/node" <<'FAKE'
#!/bin/sh
[ "$1" = "--version" ] && { echo v18.19.0; exit 0; }
echo "node 18 ne doit pas servir ici : $*" >&2
exit 1
FAKE
chmod +x "$work/node18/node"

port=$("$build/share/parvox-lead/node" -e '
  const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });')

for variant in none node18; do
  case $variant in
    none) path=$work/no-node ;;
    node18) path=$work/node18:$work/no-node ;;
  esac
  PATH=$path command -v node >/dev/null && [ "$variant" = none ] && fail "node reste sur PATH"

  PATH=$path cmake -DLOCK_DIR="$source/server" -DWORK_DIR="$build/npm" \
    -DOUTPUT="$build/share/parvox-lead/node" -P "$source/cmake/FetchRuntime.cmake" >"$work/fetch.log" 2>&1 ||
    { cat "$work/fetch.log" >&2; fail "le runtime n’est pas reconnu"; }

  PATH=$path "$build/share/parvox-lead/node" "$build/npm/node_modules/typescript/bin/tsc" --noEmit \
    -p "$source/server" --typeRoots "$build/npm/node_modules/@types" >"$work/tsc.log" 2>&1 ||
    { cat "$work/tsc.log" >&2; fail "tsc"; }

  home=$work/home-$variant
  mkdir -p "$home"
  log=$work/headless-$variant.log
  mkfifo "$work/in-$variant"
  env -i PATH="$path" HOME="$home" LANG=C.UTF-8 PARVOX_PORT="$port" \
    PARVOX_PUBLIC_URL="http://127.0.0.1:$port" \
    "$build/bin/parvox-lead" --headless <"$work/in-$variant" >"$log" 2>&1 &
  lead_pid=$!
  exec 3>"$work/in-$variant"
  shown=0
  for _ in $(seq 1 150); do
    grep -q "Code d’appairage" "$log" && { shown=1; break; }
    kill -0 "$lead_pid" 2>/dev/null || break
    sleep 0.2
  done
  [ "$shown" -eq 1 ] || { cat "$log" >&2; fail "pas de code d’appairage en 30 s"; }
  echo quit >&3
  exec 3>&-
  wait "$lead_pid" || fail "parvox-lead a fini avec le code $?"
  lead_pid=
  echo "$variant : runtime reconnu, types vérifiés, serveur démarré et code d’appairage affiché"
done
