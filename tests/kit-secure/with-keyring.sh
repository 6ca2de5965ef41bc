#!/bin/sh
# Runs a command on a private session bus beside a gnome-keyring Secret Service whose login
# collection is unlocked. The keyring files live in a throw-away directory, never in the
# user's own keyrings.
set -eu
# Listing a test program's tests (ctest does it when it starts) needs no bus.
case " $* " in *" --gtest_list_tests "*) exec "$@" ;; esac
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT INT TERM
mkdir -m 700 "$scratch/runtime"
mkdir -p "$scratch/data"

XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/runtime" \
dbus-run-session -- sh -c '
    printf test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    # The daemon owns its bus name shortly after it forks; wait for it rather than race it.
    tries=0
    until gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
            --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null | grep -q true; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ]; then
            echo "with-keyring: the Secret Service did not start" >&2
            exit 1
        fi
        sleep 0.05
    done
    exec "$@"
' sh "$@"
