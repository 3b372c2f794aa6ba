#!/usr/bin/env bash
# Link launcher: static_link.sh TABLE LINK-COMMAND...
#
# Runs LINK-COMMAND with every shared library named in TABLE replaced by its static archive, in
# place (so each archive is scanned where the shared form stood), and adds TABLE's closing
# arguments at the end. TABLE holds one entry a line:
#   swap <real path of the shared object> <static archive>
#   tail <argument added after the last input>
# A shared object is recognised by its real path, so libpng.so and libpng16.so both match.
set -euo pipefail

table=$1
shift

declare -A archive_for=()
tail_args=()
while read -r kind first second; do
    case "$kind" in
    swap) archive_for[$first]=$second ;;
    tail) tail_args+=("$first") ;;
    '' | '#'*) ;;
    *) echo "static_link.sh: unknown entry '$kind' in $table" >&2; exit 2 ;;
    esac
done <"$table"

command=()
for arg in "$@"; do
    case "$arg" in
    *.so | *.so.*)
        if [[ -e "$arg" ]]; then
            real=$(readlink -f -- "$arg")
            if [[ -n "${archive_for[$real]:-}" ]]; then
                command+=("${archive_for[$real]}")
                continue
            fi
        fi
        ;;
    esac
    command+=("$arg")
done

exec "${command[@]}" "${tail_args[@]}"
