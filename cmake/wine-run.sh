#!/bin/sh
# Runs a Windows program under Wine for the cross build's tests: the
# toolchain's runtime DLLs (XEMETADATA_RUNTIME_DIRS, colon-separated) are put
# on the program's search path, Wine's own chatter is silenced and the
# browser and .NET add-ons are never offered.
set -e
winepath=""
old_ifs=$IFS
IFS=:
for dir in ${XEMETADATA_RUNTIME_DIRS:-}; do
  winepath="${winepath:+$winepath;}Z:$dir"
done
IFS=$old_ifs
export WINEPATH="$winepath"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# The first program of a build makes the prefix, completely, before any other
# starts: programs started while it is being made crash now and then.
if [ -n "${WINEPREFIX:-}" ] && [ ! -f "$WINEPREFIX/.complete" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  flock "$WINEPREFIX.lock" sh -c '
    [ -f "$WINEPREFIX/.complete" ] && exit 0
    wineboot --init && wineserver --wait && touch "$WINEPREFIX/.complete"'
fi
exec wine "$@"
