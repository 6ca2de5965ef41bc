#!/bin/sh
exec node "$(dirname "$0")/app-idle.js" "${1:-build}" "${2:-60}"
