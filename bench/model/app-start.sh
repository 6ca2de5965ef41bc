#!/bin/sh
exec node "$(dirname "$0")/app-start.js" "${1:-build}" "${2:-20}"
