# Sourced by the scripts that run a plug-in host on a JACK server of their
# own (dummy backend). The script calls begin_private_run before it starts
# anything; $pids holds the children to stop, newest first.
pids=""

# No client may start a server of its own when ours is not there: it would
# take the name of ours with settings of its own.
export JACK_NO_START_SERVER=1

# Ends the script as skipped (exit 77) when a program it needs, named on the
# line, is not installed.
require_programs() {
    for program in "$@"; do
        command -v "$program" > /dev/null 2>&1 || { echo "$program is not installed"; exit 77; }
    done
}

# Makes $work, a temporary folder removed at the end after every child has
# stopped, and points every place the run could write to or open into it, as
# the test programs do (tests/support/PrivateRun.h): a home of its own, where
# hosts and the plug-in keep their settings, lists and support folders (the
# trash and the support folder follow XDG variables the user may have set, so
# those move too), a temporary folder, and an ALSA configuration that defines
# no device (no MIDI port or sound card of the machine is seen). The JACK
# server gets the name $1, so a server the user runs is left alone.
begin_private_run() {
    work=$(mktemp -d)
    trap 'exec 3>&- 2> /dev/null; stop_children; rm -rf "$work"' EXIT
    trap 'exit 1' INT TERM
    export HOME="$work/home"
    export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share"
    unset XDG_DOCUMENTS_DIR
    export TMPDIR="$work/tmp"
    : > "$work/alsa.conf"
    export ALSA_CONFIG_PATH="$work/alsa.conf"
    export JACK_DEFAULT_SERVER="$1" PIPEWIRE_REMOTE="$1"
    export JACK_NO_AUDIO_RESERVATION=1
    mkdir -p "$HOME" "$TMPDIR"
}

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

# A host that died in the middle of a cycle can leave a synchronous server
# waiting on its client: the next try gets a server of its own.
restart_jack() {
    kill "$server" 2> /dev/null
    wait "$server" 2> /dev/null
    start_jack
}

# One step ($1) of tests/plugin/ardour_session.lua, run by the script's own
# ardour_once (which gives the step its session's variables and runs
# ardour7-lua on it, its output in $work/ardour-$1.txt). A host that dies
# while it saves fails the test at once; any other failure (ardour7-lua now
# and then crashes while it opens a session, a busy machine loses the
# server) gets another go, on a fresh server. Each try gets 150 s.
ardour() {
    for attempt in 1 2 3; do
        jack_running || start_jack
        ardour_once "$1"
        status=$?
        grep -E "^(plug-in|tempo|meter|roll|the|no|waited|saving|session saved)" "$work/ardour-$1.txt"
        if grep -q "^saving the session" "$work/ardour-$1.txt" && ! grep -q "^session saved" "$work/ardour-$1.txt"; then
            echo "Ardour died ($status) while it saved the session"
            grep -v "^ALSA lib" "$work/ardour-$1.txt" | tail -n 30
            exit 1
        fi
        [ "$status" -eq 0 ] && grep -q "^done" "$work/ardour-$1.txt" && return 0
        echo "ardour7-lua ($1) ended with $status (attempt $attempt)"
        restart_jack
        [ "$1" = create ] && rm -rf "$work/session"
    done
    grep -v "^ALSA lib" "$work/ardour-$1.txt" | tail -n 30
    return 1
}

# Runs ardour7-lua on the session script with the variables already set;
# its lines go out line by line: written to a file, Ardour's output is kept
# in a buffer, and a host that dies loses what it held there (the line that
# says it began to save among it).
ardour_lua() {
    timeout 150 stdbuf -oL ardour7-lua "$here/ardour_session.lua" > "$work/ardour-$1.txt" 2>&1
}

# Waits up to 20 s for the input port of the capture client $1 ("capture"
# unless given).
wait_for_capture() {
    for i in $(seq 1 200); do jack_lsp "${1:-capture}:in" 2> /dev/null | grep -q . && return 0; sleep 0.1; done
    echo "the capture client's port did not appear"
    exit 1
}

# Starts jalv with the plug-in $2 (a URI) restored from the state folder $1,
# as the client $3 ("kelvane" unless given). jalv reads commands from its
# standard input and leaves when it closes: it gets a pipe that stays open
# until the end, on descriptor $4 of this shell (3 unless given; no other
# child may hold it; close it to end that jalv). Sets $jalv, its process,
# and $port, the plug-in's MIDI output, waiting up to 10 s for it. A client
# that starts while other servers start beside it now and then cannot open
# itself on ours (the same shared registry as above): a jalv that leaves
# before its port shows gets another go, on a server started again if ours
# went.
start_jalv() {
    client=${3:-kelvane}
    fd=${4:-3}
    for attempt in 1 2 3 4 5; do
        rm -f "$work/jalv-$client.in"
        mkfifo "$work/jalv-$client.in"
        jalv -n "$client" -x -l "$1" "$2" < "$work/jalv-$client.in" > "$work/jalv-$client.txt" 2>&1 &
        jalv=$!
        eval "exec $fd> \"\$work/jalv-\$client.in\""

        port=""
        for i in $(seq 1 100); do
            port=$(jack_lsp -t "$client:" 2> /dev/null | awk '/^[^\t]/ { name = $0 } /midi/ { print name }' | grep -i "out" | head -n 1)
            [ -n "$port" ] && break
            kill -0 "$jalv" 2> /dev/null || break
            sleep 0.1
        done
        if [ -n "$port" ]; then
            pids="$jalv $pids"
            return 0
        fi
        eval "exec $fd>&-"
        kill "$jalv" 2> /dev/null
        wait "$jalv" 2> /dev/null
        grep -q "Failed to connect to audio system" "$work/jalv-$client.txt" || break
        echo "jalv could not open its client (attempt $attempt)"
        sleep $((attempt + $$ % 3))
        jack_running || start_jack
    done
    echo "jalv shows no MIDI output"
    cat "$work/jalv-$client.txt"
    exit 1
}

# Starts the capture client ($capture_tool) on $port, as the client $1
# ("capture" unless given); what it hears goes to $work/$1.txt. Sets
# $capture, its process (SIGINT makes it print all it holds and leave).
start_capture() {
    name=${1:-capture}
    "$capture_tool" -n "$name" -t 600 -c "$port" 3>&- > "$work/$name.txt" 2>&1 &
    capture=$!
    pids="$capture $pids"
    wait_for_capture "$name"
}
