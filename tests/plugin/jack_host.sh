# Sourced by the scripts that run a plug-in host on a JACK server of their
# own (dummy backend). The script sets $work, its temporary folder, before it
# starts anything; $pids holds the children to stop, newest first.
pids=""

# Stops every child started, newest first: the JACK server goes last, as its
# clients hang when it leaves first.
stop_children() {
    for pid in $pids; do
        kill "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
    done
}

# Synchronous mode: the server waits for every client in each cycle, so a
# busy machine slows the run down instead of skipping the plug-in's cycles.
start_jack() {
    jackd -S -t 5000 -r -d dummy -r 48000 -p 256 > "$work/jackd.txt" 2>&1 &
    pids="$! $pids"
    jack_wait -w -t 10 > /dev/null 2>&1 || { echo "the JACK server did not start"; cat "$work/jackd.txt"; exit 1; }
}

# Waits up to 5 s for the capture client's input port.
wait_for_capture() {
    for i in $(seq 1 50); do jack_lsp capture:in > /dev/null 2>&1 && break; sleep 0.1; done
}
