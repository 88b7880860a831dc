#!/usr/bin/env bash
# Fails when the typed API's natives include a project header other than the engine's public
# interface: the typed door must reach the engine only through it.
#   check_includes.sh jni/Engine.cpp
set -uo pipefail
bad=$(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$1" |
      grep -vE '"engine/(api|significance)\.h"')
if [ -n "$bad" ]; then
  echo "$1 includes more than the engine's public interface:" >&2
  echo "$bad" >&2
  exit 1
fi
echo "$1 includes only the engine's public interface"
