#!/usr/bin/env bash
# validate-files.sh SOURCE_DIR BUILD_DIR
# The desktop files as the desktop's own tools read them: the entry, the AppStream metainfo, the
# user unit, the man pages, the bash completions and the icons. A missing tool is said, not failed.
set -uo pipefail
src=$1
build=$2
failures=0
fail() { echo "ÉCHEC : $*" >&2; failures=$((failures + 1)); }
has() { command -v "$1" >/dev/null 2>&1 || { echo "(sans $1 : vérification sautée)"; return 1; }; }

id=org.parvox.ParvoxLead
if has desktop-file-validate; then
  desktop-file-validate "$src/resources/$id.desktop" || fail "desktop-file-validate $id.desktop"
fi
if has appstreamcli; then
  appstreamcli validate --no-net "$build/share/desktop/$id.metainfo.xml" || fail "appstreamcli validate"
fi
if has systemd-analyze; then
  out=$(systemd-analyze verify --man=no "$build/share/desktop/parvox-lead.service" 2>&1) \
    || fail "systemd-analyze verify : $out"
fi
grep -qx "Type=notify" "$build/share/desktop/parvox-lead.service" || fail "le service n’est pas Type=notify"
grep -qx "ExecStart=$build/bin/parvox-lead --headless" "$build/share/desktop/parvox-lead.service" \
  || fail "ExecStart du service"
if has man; then
  for page in parvox-lead parvox parvox-talk; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' man --warnings -l -Tutf8 "$src/resources/man/$page.1" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$page.1 : $warnings"
  done
fi
for completion in parvox-lead parvox; do
  bash -n "$src/resources/completion/$completion" || fail "complétion $completion"
done
# The completion offers what the program accepts.
words=$(bash -c "source '$src/resources/completion/parvox-lead'; COMP_WORDS=(parvox-lead --headless ''); COMP_CWORD=2; _parvox_lead; echo \"\${COMPREPLY[*]}\"")
[ "$words" = "--json" ] || fail "complétion après --headless : « $words »"
words=$(bash -c "source '$src/resources/completion/parvox'; COMP_WORDS=(parvox push ''); COMP_CWORD=2; _parvox; echo \"\${COMPREPLY[*]}\"")
[ "$words" = "configure sync open" ] || fail "complétion de parvox push : « $words »"
for size in 16 22 24 32 48 64 128 256 512; do
  png=$build/share/desktop/hicolor/${size}x${size}/apps/$id.png
  [ -f "$png" ] || { fail "icône ${size}x${size} manquante"; continue; }
  if has identify; then
    [ "$(identify -format '%wx%h' "$png")" = "${size}x${size}" ] || fail "icône ${size}x${size} : mauvaise taille"
  fi
done
[ "$failures" -eq 0 ] || { echo "$failures échec(s)" >&2; exit 1; }
echo "fichiers du bureau conformes"
