#!/bin/sh
# The display script (with_display.sh) with stand-ins for Xvfb first on the
# PATH, in a folder of this check's own: one that ends with a fatal error the
# first time and then starts the real server, and one that ends every time.
# The first must run the command on the second server, and say on its error
# output what the first said; the second must fail, saying what the server
# said each time and how long each took.
# Usage: with_display_check.sh <with_display.sh> <Xvfb>
set -u
script=$1
xvfb=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bad=0

# $1: the stand-in's body after its run is counted ($runs) and $xvfb set.
stand_in() {
    mkdir -p "$work/bin"
    rm -f "$work/runs"
    cat > "$work/bin/Xvfb" << END
#!/bin/sh
runs=\$(( \$(cat "$work/runs" 2>/dev/null || echo 0) + 1 ))
echo \$runs > "$work/runs"
xvfb='$xvfb'
$1
END
    chmod +x "$work/bin/Xvfb"
}

expect() {
    grep -qF -- "$2" "$1" || { echo "FAIL: missing \"$2\" in:"; sed 's/^/  | /' "$1"; bad=1; }
}

stand_in 'if [ "$runs" -eq 1 ]; then echo "(EE) Fatal server error:" >&2; echo "(EE) could not open default font" >&2; exit 1; fi
exec "$xvfb" "$@"'
PATH="$work/bin:$PATH" "$script" sh -c 'echo "ran on $DISPLAY"' > "$work/out" 2> "$work/err"
status=$?
[ "$status" -eq 0 ] || { echo "FAIL: ended with $status"; cat "$work/out" "$work/err"; bad=1; }
expect "$work/out" "ran on :"
expect "$work/err" "started the second time"
expect "$work/err" "ended with status 1 after "
expect "$work/err" "could not open default font"
[ "$(cat "$work/runs")" = 2 ] || { echo "FAIL: the stand-in ran $(cat "$work/runs") times"; bad=1; }

stand_in 'echo "(EE) Server is already active for display $runs" >&2; exit 3'
PATH="$work/bin:$PATH" "$script" sh -c 'echo "ran"' > "$work/out" 2>&1
status=$?
[ "$status" -ne 0 ] || { echo "FAIL: a display that never started ran the command"; bad=1; }
expect "$work/out" "did not start, twice"
expect "$work/out" "Server is already active for display 1"
expect "$work/out" "Server is already active for display 2"
[ "$(grep -c "ended with status 3 after [0-9.]* s" "$work/out")" = 2 ] || { echo "FAIL: not both ends told"; cat "$work/out"; bad=1; }
if grep -q "^ran" "$work/out"; then echo "FAIL: the command ran"; bad=1; fi

[ "$bad" -eq 0 ] && echo "a server that ends is started once more, and what it said is told"
exit "$bad"
