#!/usr/bin/env bash
# The export check itself: a library that exports only what its header names passes; the same
# library exporting an internal class, an unlisted function of the kit's namespace and a function
# outside it fails, naming each.
# Usage: exports-refuses.sh <c++ compiler>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fixture=$here/exports-fixture

"$1" -shared -fPIC -fvisibility=hidden -fvisibility-inlines-hidden -o "$work/libClean.so" "$fixture/Gadget.cpp"
"$here/exports.sh" --library "$work/libClean.so" "$fixture"

"$1" -shared -fPIC -fvisibility=hidden -fvisibility-inlines-hidden -DLEAK -o "$work/libLeaky.so" "$fixture/Gadget.cpp"
if "$here/exports.sh" --library "$work/libLeaky.so" "$fixture" > "$work/out" 2>&1; then
  echo "the check let libLeaky.so through:" >&2; cat "$work/out" >&2; exit 1
fi
for expected in "GadgetCache is no public class" "helper is no public function" "not in the ParvoxKit namespace: loose()"; do
  grep -qF "$expected" "$work/out" || { echo "missing: $expected" >&2; cat "$work/out" >&2; exit 1; }
done
echo "the check refuses each leak"
