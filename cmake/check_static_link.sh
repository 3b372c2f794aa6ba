#!/usr/bin/env bash
# check_static_link.sh PROGRAM SHARED-OBJECT...
#
# Fails when PROGRAM still loads one of the shared objects (a NEEDED entry with its soname) or
# exports a symbol that one of them defines: the program's copy of that library would then take
# the place of the shared one in libraries loaded later.
set -euo pipefail

program=$1
shift

needed=$(readelf -dW "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
exported=$(nm -D --defined-only "$program" | awk '$2 !~ /^[vVwW]$/ {print $3}' | sort -u)
status=0
for shared in "$@"; do
    soname=$(readelf -dW "$shared" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    if grep -qxF -- "$soname" <<<"$needed"; then
        echo "$program loads $soname" >&2
        status=1
    fi
    both=$(comm -12 <(echo "$exported") <(nm -D --defined-only "$shared" | awk '{print $3}' | sed 's/@.*//' | sort -u))
    if [[ -n "$both" ]]; then
        echo "$program exports symbols of $soname:" $(head -5 <<<"$both") >&2
        status=1
    fi
done
[[ $status -eq 0 ]] && echo "$program: none of $# shared objects loaded or exported"
exit $status
