#!/bin/sh
# The reader guard on a tree of its own: it finds a call in code and names the
# file that holds it, never one in a comment, and a file that ends inside a
# line continuation or without a line end does not hide the next one's call.
# Usage: unsafe_readers_guard_check.sh <guard script>
set -u
guard="$1"
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/core" "$root/state" "$root/ui" "$root/app"

printf '// juce::XmlDocument in a comment\n/* getIntValue () */ int a = 0;\n' > "$root/core/a.h"
printf 'auto x = juce::XmlDocument::parse (text);\n' > "$root/state/b.cpp"
printf '#define JOINED \\' > "$root/ui/c.cpp"
printf 'int d = s.getIntValue();' > "$root/ui/d.cpp"
: > "$root/app/e.h"

status=0
out=$(sh "$guard" "$root")
if [ $? -eq 0 ]; then
    echo "FAIL: the guard passed a tree that calls two unsafe readers"
    status=1
fi
for named in "$root/state/b.cpp:" "$root/ui/d.cpp:"; do
    echo "$out" | grep -qxF "$named" || { echo "FAIL: $named not named"; status=1; }
done
for clean in "$root/core/a.h:" "$root/ui/c.cpp:" "$root/app/e.h:"; do
    echo "$out" | grep -qxF "$clean" && { echo "FAIL: $clean named, but it calls no reader"; status=1; }
done

rm "$root/state/b.cpp" "$root/ui/d.cpp"
if ! sh "$guard" "$root" > /dev/null; then
    echo "FAIL: the guard refused a tree that calls no unsafe reader"
    status=1
fi

[ $status -eq 0 ] && echo "$out" && echo "the guard finds what it looks for"
exit $status
