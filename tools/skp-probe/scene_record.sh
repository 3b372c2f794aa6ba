#!/bin/sh
# Records what `skp-probe --scene` gives for every real .skp file, one line per file: the file's
# name, the exit status, the line printed and the digest of the whole scene (`--scene-digest`),
# so that a change in the reader can be shown to leave every scene as it was.
#
#     tools/skp-probe/scene_record.sh PROBE OUT [FOLDER]     writes the record to OUT
#     tools/skp-probe/scene_record.sh --compare PROBE RECORD [FOLDER]
#                                                             records again and shows any change
#
# FOLDER is the folder of real files (by default $KORVEL_REAL_FIXTURES/skp, or
# ../shared/fixtures/real/skp from the repository).
set -eu
compare=0
if [ "${1:-}" = "--compare" ]; then compare=1; shift; fi
[ $# -ge 2 ] || { echo "usage: $0 [--compare] PROBE OUT|RECORD [FOLDER]" >&2; exit 2; }
probe=$1
target=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
folder=${3:-${KORVEL_REAL_FIXTURES:+$KORVEL_REAL_FIXTURES/skp}}
folder=${folder:-$here/../shared/fixtures/real/skp}
[ -d "$folder" ] || { echo "no folder of real files: $folder" >&2; exit 2; }

record() {
    for file in "$folder"/*.skp; do
        name=$(basename "$file")
        set +e
        out=$("$probe" --scene "$file" 2>/dev/null)
        status=$?
        digest=$("$probe" --scene-digest "$file" 2>/dev/null)
        set -e
        printf '%s\t%s\t%s\t%s\n' "$name" "$status" "$out" "$digest"
    done
}

if [ "$compare" = 1 ]; then
    now=$(mktemp)
    trap 'rm -f "$now"' EXIT
    record > "$now"
    if cmp -s "$target" "$now"; then
        echo "every scene unchanged ($(wc -l < "$now") files)"
    else
        diff "$target" "$now" || true
        exit 1
    fi
else
    record > "$target"
    echo "recorded $(wc -l < "$target") files into $target"
fi
