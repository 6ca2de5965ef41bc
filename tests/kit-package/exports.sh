#!/usr/bin/env bash
# The kit's libraries export their public classes and functions and nothing else: every exported
# symbol in the ParvoxKit namespace must belong to a class, struct or namespace that a public
# header of that library defines (a namespace's function must be one those headers declare), and
# no symbol outside it may be exported, but for the C++ runtime's own (std::, typeinfo of built-in
# types) and the linker's. In a build with the tests, the classes and functions that the
# library's private headers mark *_TESTS_EXPORT are let through as well.
# Prints each library's count of exported symbols (nm -DC --defined-only).
# Usage: exports.sh <build dir> <source dir>
#        exports.sh --library <lib.so> <public headers dir> [<private headers dir>]   (one library;
#        the private headers' tests exports let through)
set -euo pipefail

# The names a set of headers defines, one a line: "class X", "namespace X", "function f".
# Comments are dropped first; a forward declaration ("class X;") defines nothing.
names_of() {
  sed -e 's://.*$::' "$@" | awk '
    {
      line = $0
      while (match(line, /namespace[ \t]+[A-Za-z_][A-Za-z_0-9:]*[ \t]*\{/)) {
        ns = substr(line, RSTART, RLENGTH)
        sub(/namespace[ \t]+/, "", ns); sub(/[ \t]*\{/, "", ns)
        n = split(ns, parts, "::")
        for (i = 1; i <= n; i++) print "namespace " parts[i]
        line = substr(line, RSTART + RLENGTH)
      }
      line = $0
      if (match(line, /(class|struct|enum class|enum)[ \t]+([A-Z0-9_]+_EXPORT[ \t]+)?[A-Za-z_][A-Za-z_0-9]*[ \t]*(final)?[ \t]*([:{]|$)/)) {
        decl = substr(line, RSTART, RLENGTH)
        sub(/^(class|struct|enum class|enum)[ \t]+/, "", decl)
        sub(/^[A-Z0-9_]+_EXPORT[ \t]+/, "", decl)
        sub(/[^A-Za-z_0-9].*$/, "", decl)
        if (decl != "") print "class " decl
      }
      line = $0
      while (match(line, /(~?[A-Za-z_][A-Za-z_0-9]*|operator[^ \t(]*)[ \t]*\(/)) {
        fn = substr(line, RSTART, RLENGTH)
        sub(/[ \t]*\($/, "", fn)
        print "function " fn
        line = substr(line, RSTART + RLENGTH)
      }
    }' | sort -u
}

# The classes and functions marked *_TESTS_EXPORT in private headers, with their namespaces:
# "tests X" for a class (its members and nested classes go with it), "namespace X", "function f".
tests_names_of() {
  local header
  for header in $(grep -l '_TESTS_EXPORT [A-Za-z]' "$@" 2>/dev/null || true); do
    sed -e 's://.*$::' "$header" | grep -o 'namespace [A-Za-z_:][A-Za-z_0-9:]*' \
      | sed 's/^namespace //' | tr ':' '\n' | grep . | sed 's/^/namespace /'
    sed -e 's://.*$::' "$header" | grep -o '\(class\|struct\) [A-Z0-9_]*_TESTS_EXPORT [A-Za-z_0-9]*' \
      | sed 's/^.* /tests /'
    sed -e 's://.*$::' "$header" | grep -v '\(class\|struct\) [A-Z0-9_]*_TESTS_EXPORT' \
      | grep -o '_TESTS_EXPORT [^;{(]*(' | sed 's/($//; s/^.*[ *&]/function /'
  done | sort -u
}

# check <label> <lib.so> <public headers dir> [<private headers dir>]
check() {
  local library=$1 file=$2 public=$3 private=${4:-}
  [ -f "$file" ] || { echo "exports.sh: $file is not built" >&2; exit 1; }
  local allowed testing=OFF
  allowed=$(names_of "$public"/*.h)
  if [ -n "$private" ]; then
    testing=ON
    allowed+=$'\n'$(tests_names_of $(find "$private" -name '*.h'))
  fi
  nm -DC --defined-only "$file" | cut -d' ' -f3- | awk -v allowed="$allowed" -v library="$library" '
    BEGIN {
      n = split(allowed, rows, "\n")
      for (i = 1; i <= n; i++) {
        split(rows[i], f, " ")
        if (f[1] == "class") classes[f[2]] = 1
        else if (f[1] == "namespace") namespaces[f[2]] = 1
        else if (f[1] == "function") functions[f[2]] = 1
        else if (f[1] == "tests") tests[f[2]] = 1
      }
      namespaces["ParvoxKit"] = 1
      bad = 0
    }
    function refuse(why) { printf "%s: %s: %s\n", library, why, $0; bad++ }
    {
      name = $0
      if (name ~ /^(_edata|_end|__bss_start|_init|_fini)$/) next
      type = 0
      if (sub(/^(typeinfo name for|typeinfo for|vtable for|VTT for|construction vtable for) /, "", name)) type = 1
      sub(/^(non-virtual thunk to|virtual thunk to|covariant return thunk to|guard variable for|transaction clone for) /, "", name)
      # The C++ runtime: its templates instantiated here, typeinfo of built-in and function types.
      if (name ~ /^(std|__gnu_cxx|__cxxabiv1)::/) next
      if (name ~ /^(void|bool|char|wchar_t|char8_t|char16_t|char32_t|short|int|long|unsigned|signed|float|double|decltype)[ (*&]/ || name ~ /^(void|bool|char|short|int|long|unsigned|float|double)$/) next
      # A function template shows its return type first: the entity is the last name before "(".
      if (name !~ /^ParvoxKit::/ && match(name, / ParvoxKit::[^ ]*\(/)) name = substr(name, RSTART + 1)
      if (name !~ /^ParvoxKit::/) { refuse("not in the ParvoxKit namespace"); next }
      match(name, /^ParvoxKit(::(~?[A-Za-z_][A-Za-z_0-9]*|operator[^(]*))+/)
      chain = substr(name, 12, RLENGTH - 11)
      count = split(chain, parts, "::")
      last = type ? count : count - 1
      parent = "ParvoxKit"
      for (i = 1; i <= last; i++) {
        if (parts[i] in tests) next
        if (!(parts[i] in classes) && !(parts[i] in namespaces)) { refuse(parts[i] " is no public class or namespace"); next }
        parent = parts[i]
      }
      if (!type && count > 0 && !(parent in classes)) {
        entity = parts[count]
        if (!(entity in functions) && !(entity in classes) && entity !~ /^operator/) { refuse(entity " is no public function of " parent); next }
      }
    }
    END { exit bad > 0 }
  ' || { echo "$library exports symbols that are not its public classes' or functions'" >&2; return 1; }
  echo "$library: $(nm -DC --defined-only "$file" | wc -l) exported symbols, all public (tests exports: $testing)"
}

if [ "${1:-}" = --library ]; then
  check "$(basename "$2" .so)" "$2" "$3" "${4:-}"
  exit
fi

build=$1
source=$2
# A build with the tests exports what the private headers mark for them; a user's build does not.
with_tests=false
grep -q '^BUILD_TESTING:BOOL=ON$' "$build/CMakeCache.txt" && with_tests=true
status=0
for part in Core:core Speech:speech Widgets:widgets; do
  folder=${part%%:*}
  private=""
  $with_tests && private="$source/ParvoxKit/src/${part##*:}"
  check "ParvoxKit$folder" "$build/lib/libParvoxKit$folder.so" "$source/ParvoxKit/include/ParvoxKit/$folder" \
    "$private" || status=1
done
exit $status
