#!/usr/bin/env bash
# Fails when a door (the command under cli/, the Python extension under python/, the typed Java
# natives jni/Engine.cpp) includes an engine-internal header. A door reaches the engine only
# through its public interface, engine/api.h and engine/significance.h; its own headers and
# standard or third-party ones are fine. The raw natives (jni/JNIVand.*) adapt the engine's
# records to the fixed Java interface themselves and are not doors in this sense.
#   check_door_includes.sh SOURCE_DIR
set -uo pipefail
root=${1:-.}
cd "$root" || exit 2
internal='(util|data|spectrum|filters|report|engine)/'
allowed='engine/(api|significance)\.h'
files=$(find cli python -name '*.cpp' -o -name '*.h' -o -name '*.hpp' 2>/dev/null | grep -v '/tests/' | sort)
[ -f jni/Engine.cpp ] && files="$files jni/Engine.cpp"
status=0
checked=0
for f in $files; do
  checked=$((checked + 1))
  # Every include of a project header, quoted or angled, other than the public interface.
  bad=$(grep -nE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[\"<]$internal" "$f" |
        grep -vE "[\"<]$allowed[\">]")
  if [ -n "$bad" ]; then
    echo "$f includes an engine-internal header:"
    echo "$bad" | sed 's/^/  line /'
    status=1
  fi
done
if [ "$checked" -eq 0 ]; then
  echo "no door sources found under $root"
  exit 2
fi
[ "$status" -eq 0 ] && echo "$checked door sources include only the engine's public interface"
exit $status
