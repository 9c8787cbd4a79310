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
exec wine "$@"
