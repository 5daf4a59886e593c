#!/usr/bin/env bash
# Runs a Windows program in the private Wine environment (ctest's emulator
# for the MinGW build). Start the environment first: tools/wine-env.sh start.
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"
exec "$WINE" "$@"
