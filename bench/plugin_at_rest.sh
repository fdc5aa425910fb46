#!/bin/sh
# What an instance of the LV2 plug-in costs in a host, stopped and playing.
# jalv loads "Kelvane MIDI" (restored with a pattern of a note per beat) on a
# JACK server of its own (dummy backend, 48 kHz, 256 frames); the script
# waits for the instance to settle, then measures jalv's process for a while
# with the transport stopped, then while a timebase master rolls the JACK
# transport at 120 BPM and the pattern plays into jalv's MIDI output. For
# each stretch it prints the process's share of one core and, thread by
# thread, its wake-ups a second (voluntary context switches, counted by the
# kernel in /proc/<pid>/task/<tid>/status: the thread slept waiting for a
# timer, a message or a lock and was woken) and share of a core.
#
# The audio thread (the real-time thread JACK calls once per 256-frame
# cycle, about 188 times a second, whatever the plug-in does; where real-time
# scheduling is not allowed, the thread that woke most) is shown apart: the
# sum of the other threads' wake-ups is what the instance adds at rest.
# Target, stopped: at most 50 wake-ups a second besides the audio thread.
#
# Usage: bench/plugin_at_rest.sh [build folder] [seconds per stretch]
#        (defaults: build, 20)
# Needs jalv, jackd (jackd2) and Xvfb; the host runs on a private display, as
# the plug-in's framework opens one.
set -u
here=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$here/build}" && pwd) || exit 1
seconds=${2:-20}

for program in jalv jackd jack_wait jack_lsp Xvfb; do
    command -v "$program" > /dev/null 2>&1 || { echo "$program is not installed (scripts/install-deps.sh installs it)"; exit 1; }
done

if [ -z "${KELVANE_BENCH_DISPLAY:-}" ]; then
    KELVANE_BENCH_DISPLAY=1 exec "$here/tests/support/with_display.sh" "$0" "$build" "$seconds"
fi

lv2_dir="$build/KelvaneMidi_artefacts/Release/LV2"
state_tool="$build/tests/kelvane_plugin_state"
transport_tool="$build/tests/kelvane_transport_master"
capture_tool="$build/tests/kelvane_midi_capture"
uri=$(sed -n 's/.*KELVANE_LV2_URI "\([^"]*\)".*/\1/p' "$here/cmake/KelvaneDeliverables.cmake")
for needed in "$lv2_dir/Kelvane MIDI.lv2" "$state_tool" "$transport_tool" "$capture_tool"; do
    [ -e "$needed" ] || { echo "$needed is missing: build first (scripts/build.sh)"; exit 1; }
done

. "$here/tests/plugin/jack_host.sh"
begin_private_run "kelvane-bench-rest-$$"
export LV2_PATH="$lv2_dir"

"$state_tool" lv2 "$work/state" "$uri" > /dev/null || exit 1

# Real-time scheduling where allowed (as a JACK server normally runs), so the
# audio thread can be told from the rest by its policy.
jackd -d dummy -r 48000 -p 256 > "$work/jackd.txt" 2>&1 &
pids="$! $pids"
jack_wait -w -t 10 > /dev/null 2>&1 || { echo "the JACK server did not start"; cat "$work/jackd.txt"; exit 1; }

start_jalv "$work/state" "$uri"
# What the plug-in plays, to show that it does (another process: not
# measured).
start_capture

# One line per thread: tid, voluntary switches, CPU ticks, real-time (0/1),
# the kernel function it waits in (the message thread waits in poll), name
# (the kernel keeps its first 15 characters; JUCE's longer thread names are
# not set, so those threads keep the process's name).
snapshot() {
    for task in /proc/"$1"/task/*; do
        awk -v tid="${task##*/}" -v waits="$(cat "$task/wchan" 2> /dev/null)" '
            FILENAME ~ /status$/ && /^Name:/ { sub (/^Name:[ \t]*/, ""); name = $0 }
            FILENAME ~ /status$/ && /^voluntary_ctxt_switches:/ { switches = $2 }
            FILENAME ~ /stat$/ { sub (/^.*\) /, ""); split ($0, f, " "); ticks = f[12] + f[13]; rt = (f[39] == 1 || f[39] == 2) }
            END { if (name != "") printf "%s %s %s %d %s %s\n", tid, switches, ticks, rt, (waits == "" || waits == "0") ? "-" : waits, name }
        ' "$task/status" "$task/stat" 2> /dev/null
    done
}

now() { date +%s.%N; }

# Measures jalv for the given seconds and prints the stretch.
measure() {
    what=$1
    snapshot "$jalv" > "$work/before"
    start=$(now)
    sleep "$seconds"
    snapshot "$jalv" > "$work/after"
    elapsed=$(awk -v start="$start" -v end="$(now)" 'BEGIN { print end - start }')
    awk -v what="$what" -v elapsed="$elapsed" -v hz="$(getconf CLK_TCK)" '
        FNR == NR { switches0[$1] = $2; ticks0[$1] = $3; next }
        {
            n += 1; tid[n] = $1; rt[n] = $4; waits[n] = $5
            sub (/\.constprop.*$|\.isra.*$/, "", waits[n])
            name[n] = $0; sub (/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", name[n])
            rate[n] = ($2 - switches0[$1]) / elapsed
            cpu[n] = 100.0 * ($3 - ticks0[$1]) / hz / elapsed
            total += cpu[n]
        }
        END {
            # The audio thread: the real-time thread that woke most, else
            # the thread that woke most.
            audio = 0
            for (k = 1; k <= n; ++k)
                if (audio == 0 || rt[k] > rt[audio] || (rt[k] == rt[audio] && rate[k] > rate[audio]))
                    audio = k
            for (k = 1; k <= n; ++k)
                if (k != audio)
                    others += rate[k]
            printf "%s (%.1f s)\n", what, elapsed
            printf "  process: %.2f %% of one core; wake-ups a second: %.1f besides the audio thread, %.1f with it\n", total, others, others + rate[audio]
            printf "  %-30s %7s %11s %8s  %s\n", "thread", "tid", "wake-ups/s", "CPU %", "waits in"
            printf "  %-30s %7s %11.1f %8.2f  %s\n", "audio thread (" name[audio] ")", tid[audio], rate[audio], cpu[audio], waits[audio]
            # The others, most wake-ups first.
            for (shown = 0; shown < n - 1; ++shown) {
                best = 0
                for (k = 1; k <= n; ++k)
                    if (k != audio && ! done[k] && (best == 0 || rate[k] > rate[best]))
                        best = k
                done[best] = 1
                if (rate[best] >= 0.05 || cpu[best] >= 0.005)
                    printf "  %-30s %7s %11.1f %8.2f  %s\n", name[best], tid[best], rate[best], cpu[best], waits[best]
            }
        }
' "$work/before" "$work/after"
}

echo "Kelvane MIDI (LV2) in jalv, JACK dummy backend, 48 kHz, 256 frames; load average $(cut -d' ' -f1-3 /proc/loadavg)"
sleep 3
measure "stopped"

"$transport_tool" -m 120 -p "0-$(((seconds + 4) * 2))" 3>&- > "$work/transport.txt" 2>&1 &
transport=$!
pids="$transport $pids"
for i in $(seq 1 100); do
    grep -q "rolling" "$work/transport.txt" && break
    sleep 0.1
done
grep -q "rolling" "$work/transport.txt" || { echo "the transport did not roll"; cat "$work/transport.txt"; exit 1; }
sleep 1
measure "playing (120 BPM)"
wait "$transport"
kill -INT "$capture"
wait "$capture"
echo "note-ons the plug-in played: $(grep -ci 'bytes=9[0-9a-f] [0-9a-f]* [1-9a-f]' "$work/capture.txt")"
echo "Target, stopped: at most 50 wake-ups a second besides the audio thread."
