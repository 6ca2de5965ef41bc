#!/usr/bin/env bash
# install-layout.sh BUILD_DIR "PROGRAM..."
# cmake --install of BUILD_DIR into a temporary prefix, then checks the layout and starts the
# installed parvox-lead --headless on a free port until its embedded server is up.
set -uo pipefail
build=$1
programs=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/parvox-install.XXXXXX")
lead_pid=
cleanup() {
  if [ -n "$lead_pid" ] && kill -0 "$lead_pid" 2>/dev/null; then
    kill -KILL "$lead_pid" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() { echo "ÉCHEC : $*" >&2; failures=$((failures + 1)); }
check_file() { [ -f "$prefix/$1" ] || fail "fichier manquant : $1"; }

prefix=$work/prefix
if ! cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  echo "ÉCHEC : cmake --install" >&2
  exit 1
fi

# Programs and parvox-lead's window module, and the kit's libraries they load from the prefix
# rather than from the build tree.
check_loads() { # file, as named in a failure
  local deps lib
  deps=$(ldd "$prefix/$1")
  if grep -q "not found" <<<"$deps"; then
    fail "$1 : bibliothèque introuvable"; grep "not found" <<<"$deps" >&2
  fi
  while read -r lib; do
    case "$lib" in
      "$prefix"/*) ;;
      *) fail "$1 charge $lib hors du préfixe" ;;
    esac
  done < <(awk '/libParvoxKit/ {print $3}' <<<"$deps")
}
for program in $programs; do
  [ -x "$prefix/bin/$program" ] || { fail "programme manquant : bin/$program"; continue; }
  check_loads "bin/$program"
done
window=$(cd "$prefix" && find . -path '*/parvox-lead/libparvox-lead-window.so' | sed 's|^\./||' | head -n1)
if [ -z "$window" ]; then
  fail "module manquant : libparvox-lead-window.so"
else
  check_loads "$window"
  ldd "$prefix/$window" | grep -q libQt6Widgets || fail "$window ne charge pas Qt Widgets"
  ldd "$prefix/bin/parvox-lead" | grep -q libQt6Widgets && fail "bin/parvox-lead charge Qt Widgets sans fenêtre"
fi

# The resources directory.
bundle=share/parvox-lead
# The runtime is a file of the bundle, the very one fetched and checked at build time.
if [ -f "$prefix/$bundle/node" ] && [ ! -L "$prefix/$bundle/node" ] && [ -x "$prefix/$bundle/node" ]; then
  cmp -s "$prefix/$bundle/node" "$build/share/parvox-lead/node" || fail "$bundle/node diffère du Node.js du build"
  version=$("$prefix/$bundle/node" --version 2>&1) || fail "$bundle/node --version : $version"
  [[ "$version" =~ ^v24\. ]] || fail "$bundle/node --version a répondu « $version »"
else
  fail "$bundle/node n’est pas un fichier exécutable du bundle"
fi
check_file "$bundle/server/src/main.ts"
check_file "$bundle/server/dist/main.mjs"
check_file "$bundle/server/package.json"
[ -d "$prefix/$bundle/server/test" ] && fail "les tests du serveur sont installés"
# Its run-time packages, loaded only at the first Web Push alert: a missing one would show late.
(cd "$prefix/$bundle/server" && "$prefix/$bundle/node" -e 'import("web-push").then((m) => { if (typeof m.default.sendNotification !== "function") process.exit(1); })') ||
  fail "$bundle/server : le paquet web-push ne se charge pas"
[ -d "$prefix/$bundle/server/node_modules/typescript" ] && fail "les paquets de développement du serveur sont installés"
check_file "$bundle/Info.json"
"$prefix/$bundle/node" -e '
  const info = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  for (const key of ["CFBundleDisplayName", "ParvoxPushURL"])
    if (typeof info[key] !== "string") { console.error("Info.json: " + key); process.exit(1); }
' "$prefix/$bundle/Info.json" || fail "Info.json illisible"

# Desktop integration.
desktop=share/applications/org.parvox.ParvoxLead.desktop
check_file "$desktop"
for line in "Type=Application" "Name=ParvoxLead" "Exec=parvox-lead" "Icon=org.parvox.ParvoxLead" "Categories=Network;"; do
  grep -qxF "$line" "$prefix/$desktop" 2>/dev/null || fail "$desktop : « $line » manque"
done
grep -q "^Comment=." "$prefix/$desktop" 2>/dev/null || fail "$desktop : pas de Comment"
icon=share/icons/hicolor/scalable/apps/org.parvox.ParvoxLead.svg
check_file "$icon"
grep -q "<svg" "$prefix/$icon" 2>/dev/null || fail "$icon n’est pas un SVG"
for size in 16 22 24 32 48 64 128 256 512; do
  check_file "share/icons/hicolor/${size}x${size}/apps/org.parvox.ParvoxLead.png"
done
check_file share/metainfo/org.parvox.ParvoxLead.metainfo.xml
check_file share/man/man1/parvox-lead.1
check_file share/man/man1/parvox.1
check_file share/bash-completion/completions/parvox-lead
check_file share/bash-completion/completions/parvox
unit=lib/systemd/user/parvox-lead.service
check_file "$unit"
grep -qxF "ExecStart=$prefix/bin/parvox-lead --headless" "$prefix/$unit" 2>/dev/null \
  || fail "$unit : ExecStart ne nomme pas le programme installé"

# The kit's development files.
check_file include/ParvoxKit/Core/ParvoxMessage.h
check_file include/ParvoxKit/Widgets/TalkButton.h
compgen -G "$prefix/include/ParvoxKit/*.h" >/dev/null \
  && fail "en-têtes du kit hors de include/ParvoxKit/Core/ et Widgets/"
for f in cmake/ParvoxKit/ParvoxKitConfig.cmake cmake/ParvoxKit/ParvoxKitTargets.cmake \
  pkgconfig/parvoxkit.pc pkgconfig/parvoxkit-core.pc pkgconfig/parvoxkit-widgets.pc; do
  compgen -G "$prefix/lib*/$f" >/dev/null || compgen -G "$prefix/lib/*/$f" >/dev/null \
    || fail "fichier de développement manquant : lib/$f"
done

[ "$failures" -eq 0 ] || { echo "$failures échec(s) dans l’installation" >&2; exit 1; }

# The installed app, with its own node and server, reaches the running state.
port=$("$prefix/$bundle/node" -e '
  const s = require("net").createServer().listen(0, "127.0.0.1", () => { console.log(s.address().port); s.close(); });')
home=$work/home
mkdir -p "$home"
log=$work/headless.log
env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 \
  PARVOX_PORT="$port" PARVOX_PUBLIC_URL="https://lead.example.ts.net:8443" \
  "$prefix/bin/parvox-lead" --headless >"$log" 2>&1 &
lead_pid=$!

ready=0
for _ in $(seq 1 100); do
  if grep -qF "État du serveur : Serveur intégré actif" "$log"; then ready=1; break; fi
  kill -0 "$lead_pid" 2>/dev/null || break
  sleep 0.2
done
if [ "$ready" -ne 1 ]; then
  echo "ÉCHEC : parvox-lead --headless n’a pas démarré son serveur en 20 s. Sortie :" >&2
  cat "$log" >&2
  server_log=$home/.local/state/parvox-lead/server.log
  [ -f "$server_log" ] && { echo "--- server.log" >&2; cat "$server_log" >&2; }
  exit 1
fi

# SIGTERM ends the app and, with it, the server it launched.
kill -TERM "$lead_pid"
stopped=0
for _ in $(seq 1 50); do
  kill -0 "$lead_pid" 2>/dev/null || { stopped=1; break; }
  sleep 0.2
done
[ "$stopped" -eq 1 ] || { echo "ÉCHEC : parvox-lead ne s’arrête pas sur SIGTERM" >&2; exit 1; }
status=0
wait "$lead_pid" 2>/dev/null || status=$?
lead_pid=
[ "$status" -eq 0 ] || { echo "ÉCHEC : parvox-lead a fini avec le code $status après SIGTERM" >&2; cat "$log" >&2; exit 1; }
for _ in $(seq 1 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "installation conforme, serveur démarré puis arrêté"; exit 0; }
  sleep 0.2
done
echo "ÉCHEC : le serveur écoute encore sur le port $port après l’arrêt de parvox-lead" >&2
exit 1
