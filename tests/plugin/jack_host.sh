# Sourced by the scripts that run a plug-in host on a JACK server of their
# own (dummy backend). The script sets $work, its temporary folder, before it
# starts anything; $pids holds the children to stop, newest first.
pids=""

# No client may start a server of its own when ours is not there: it would
# take the name of ours with settings of its own.
export JACK_NO_START_SERVER=1

# Stops every child started, newest first: the JACK server goes last, as its
# clients hang when it leaves first.
stop_children() {
    for pid in $pids; do
        kill "$pid" 2> /dev/null
        wait "$pid" 2> /dev/null
    done
}

# Whether the server is up (a client that asks starts none, see above).
jack_running() {
    jack_wait -c 2> /dev/null | grep -qx "running"
}

# Synchronous mode: the server waits for every client in each cycle, so a
# busy machine slows the run down instead of skipping the plug-in's cycles.
# Servers that start at the same moment (tests run side by side) now and then
# trip over each other in JACK's shared registry: a server that does not come
# up is stopped and started again a little later.
start_jack() {
    for attempt in 1 2 3 4 5; do
        jackd -S -t 5000 -r -d dummy -r 48000 -p 256 > "$work/jackd.txt" 2>&1 &
        server=$!
        if jack_wait -w -t 10 > /dev/null 2>&1 && jack_running; then
            pids="$server $pids"
            return 0
        fi
        kill "$server" 2> /dev/null
        wait "$server" 2> /dev/null
        sleep $((attempt + $$ % 3))
    done
    echo "the JACK server did not start"
    cat "$work/jackd.txt"
    exit 1
}

# Waits up to 20 s for the capture client's input port.
wait_for_capture() {
    for i in $(seq 1 200); do jack_lsp capture:in 2> /dev/null | grep -q . && return 0; sleep 0.1; done
    echo "the capture client's port did not appear"
    exit 1
}
