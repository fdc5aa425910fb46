#!/bin/sh
# Fails when one of the program's layer libraries calls one of the framework's
# XML writers: they write a character XML cannot carry (a control character,
# U+FFFE, U+FFFF) as a reference that every XML reader refuses, and with it
# the whole file or saved state. The program's own writer
# (core/files/XmlWriter.h) is the one that writes XML text.
# Usage: no_framework_xml_writers.sh <nm> <library> ...
set -u
nm="$1"
shift

pattern='juce::XmlElement::(toString|writeTo|createDocument|writeToStream|writeToFile)\(|juce::ValueTree::toXmlString\(|juce::AudioProcessor::copyXmlToBinary\(|juce::PropertySet::setValue\(juce::StringRef, juce::XmlElement const\*\)'

status=0
for library in "$@"; do
    found=$("$nm" -C --undefined-only "$library" 2>/dev/null | grep -E "$pattern" | sort -u)
    if [ -n "$found" ]; then
        [ $status -eq 0 ] && echo "XML text is written only by zarn::xml::toDocument and toSingleLine (core/files/XmlWriter.h):"
        echo "$library:"
        echo "$found"
        status=1
    fi
done

[ $status -eq 0 ] && echo "no framework XML writers"
exit $status
