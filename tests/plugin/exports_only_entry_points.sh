#!/bin/sh
# Lists the dynamic symbols each plug-in binary defines and fails unless they
# are exactly its entry points. A host loads other plug-ins into the same
# process, JUCE-based ones among them (of another version, or this plug-in's
# other format): any other symbol a binary exports can bind the other
# binaries' calls to its own code, or its calls to theirs.
# Usage: exports_only_entry_points.sh <nm> <binary> "<entry point> ..." [<binary> "<entry point> ..."] ...
set -u
nm="$1"
shift

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
while [ $# -ge 2 ]; do
    binary="$1"
    printf '%s\n' $2 | sort -u > "$work/allowed"
    shift 2

    if ! "$nm" -D --defined-only --format=posix "$binary" > "$work/defined" 2> "$work/errors"; then
        echo "$binary: $nm could not list its symbols"
        cat "$work/errors"
        status=1
        continue
    fi
    # posix format: "<name>[@version] <type> <value> <size>"; the name alone.
    awk 'NF { sub(/@.*/, "", $1); print $1 }' "$work/defined" | sort -u > "$work/names"
    comm -23 "$work/names" "$work/allowed" > "$work/extra"
    comm -13 "$work/names" "$work/allowed" > "$work/missing"

    echo "$(basename "$binary"): $(wc -l < "$work/names") dynamic symbols defined (allowed: $(echo $(cat "$work/allowed")))"
    if [ -s "$work/extra" ]; then
        echo "  $(wc -l < "$work/extra") more than its entry points, $(c++filt < "$work/extra" | grep -c "juce::") of them JUCE's; some of them:"
        awk 'NR % 500 == 1' "$work/extra" | head -n 20 | c++filt | sed 's/^/    /'
        status=1
    fi
    if [ -s "$work/missing" ]; then
        echo "  entry points missing: $(echo $(cat "$work/missing"))"
        status=1
    fi
done

[ $status -eq 0 ] && echo "every plug-in binary exports its entry points and nothing else"
exit $status
