#!/bin/sh
# Fails when the program's own code calls one of the framework's readers that
# must never see outside input: its XML parser (directly, through a settings
# file, a property set or a host's state blob), its binary value-tree reader,
# or its number readers (also behind an XML element's number attributes).
# The program has its own: zarn::xml::parse, zarn::xml::toValueTree,
# zarn::folders::SettingsFile and zarn::numbers.
# Comments are not looked at (the compiler's preprocessor strips them).
# Usage: no_unsafe_readers.sh <source folder> [C preprocessor]
set -u
root="$1"
cpp="${2:-cpp}"

pattern='XmlDocument|parseXML|getXmlFromBinary|readFromData|readFromStream|readFromGZIPData|ValueTree::fromXml|getXmlValue|PropertiesFile([^:]|$)|ApplicationProperties|getIntValue|getLargeIntValue|getDoubleValue|getFloatValue|getHexValue(32|64)|readDoubleValue|getIntAttribute|getDoubleAttribute'

status=0
for folder in core state engine processor ui app plugin; do
    [ -d "$root/$folder" ] || continue
    for file in $(find "$root/$folder" -name '*.cpp' -o -name '*.h' | sort); do
        found=$("$cpp" -fpreprocessed -dD -P -x c++ "$file" 2>/dev/null | grep -E "$pattern")
        if [ -n "$found" ]; then
            [ $status -eq 0 ] && echo "Outside input must go through the program's own readers (zarn::xml, SettingsFile, zarn::numbers):"
            echo "$file:"
            echo "$found"
            status=1
        fi
    done
done

[ $status -eq 0 ] && echo "no unsafe readers"
exit $status
