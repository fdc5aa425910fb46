#!/bin/sh
# Fails when the program's own code calls one of the framework's readers that
# must never see outside input: its XML parser (directly, through a settings
# file, a property set or a host's state blob), its binary value-tree reader,
# or its number readers (also behind an XML element's number attributes).
# The program has its own: zarn::xml::parse, zarn::xml::toValueTree,
# zarn::folders::SettingsFile and zarn::numbers.
# Comments are not looked at (the compiler's preprocessor strips them).
# Usage: no_unsafe_readers.sh <source folder> [C preprocessor]
#
# Every file goes through one run of the preprocessor, each behind a line
# that names it, so the check takes seconds however busy the machine is.
set -u
root="$1"
cpp="${2:-cpp}"

pattern='XmlDocument|parseXML|getXmlFromBinary|readFromData|readFromStream|readFromGZIPData|ValueTree::fromXml|getXmlValue|PropertiesFile([^:]|$)|ApplicationProperties|getIntValue|getLargeIntValue|getDoubleValue|getFloatValue|getHexValue(32|64)|readDoubleValue|getIntAttribute|getDoubleAttribute'

# A line no source holds: "@" is no character of C++ outside a comment or a
# literal, and one that begins a line after the preprocessor would be either.
marker='@@kelvane-guard-file@@'

files=$(for folder in core state engine processor ui app plugin; do
    [ -d "$root/$folder" ] && find "$root/$folder" -name '*.cpp' -o -name '*.h'
done | sort)

stripped=$(mktemp)
trap 'rm -f "$stripped"' EXIT
# Each file starts on a line of its own and ends one (awk ends every line it
# prints), so that a comment or a line continuation never runs into the next.
# shellcheck disable=SC2086
awk -v marker="$marker" 'FNR == 1 { printf "\n%s %s\n", marker, FILENAME } { print }' $files \
    | "$cpp" -fpreprocessed -dD -P -x c++ - > "$stripped" 2>/dev/null

# The preprocessor saw every file (an empty one has nothing to see): a run
# that stopped early finds nothing.
seen=$(grep -c "^$marker " "$stripped")
expected=0
for file in $files; do
    [ -s "$file" ] && expected=$((expected + 1))
done
if [ "$seen" -ne "$expected" ]; then
    echo "the preprocessor read $seen of $expected files"
    exit 1
fi

found=$(awk -v marker="$marker" -v pattern="$pattern" '
    $1 == marker { file = substr($0, length(marker) + 2); shown = 0; next }
    $0 ~ pattern { if (! shown) { print file ":"; shown = 1 } print }' "$stripped")
if [ -n "$found" ]; then
    echo "Outside input must go through the program's own readers (zarn::xml, SettingsFile, zarn::numbers):"
    echo "$found"
    exit 1
fi

echo "no unsafe readers"
exit 0
