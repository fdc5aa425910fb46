/* midi_capture: records the MIDI that reaches a JACK port, with the transport.
 *
 *   midi_capture [-n client name] [-t seconds] [-c port to connect from]
 *
 * Registers <client name>:in (connected from the given port, if any) and
 * prints one line per event until the time is up or SIGINT/SIGTERM:
 *
 *   frame=<JACK frame> rolling=<1|0> tframe=<transport frame> bytes=<hex ...>
 *
 * tframe is the transport frame of the event's cycle plus its offset in the
 * cycle: while the transport rolls it is the event's place in the song.
 *
 * Each time the transport starts or stops (and at the first cycle), a line
 * before that cycle's events tells it, at the cycle's first frame:
 *
 *   transport frame=<JACK frame> rolling=<1|0> tframe=<transport frame>
 *
 * so what the capture heard falls into the rolls by the frames of the
 * server's own cycles, whatever another client's thread saw when. */

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef struct
{
    int transport; /* a start or a stop, not a MIDI event */
    jack_nframes_t frame;
    jack_nframes_t transportFrame;
    int rolling;
    uint32_t size;
    uint8_t bytes[3];
} Event;

static jack_port_t* input;
static jack_ringbuffer_t* events;
static volatile sig_atomic_t stopRequested = 0;

/* The transport as the last cycle saw it: -1 before the first cycle. */
static int lastRolling = -1;

static void onSignal (int number)
{
    (void) number;
    stopRequested = 1;
}

/* The JACK thread only copies into the ring; the main thread prints. */
static int process (jack_nframes_t nframes, void* arg)
{
    jack_client_t* client = (jack_client_t*) arg;
    void* buffer = jack_port_get_buffer (input, nframes);
    jack_position_t pos;
    const int rolling = jack_transport_query (client, &pos) == JackTransportRolling;
    const jack_nframes_t cycleStart = jack_last_frame_time (client);
    const uint32_t count = jack_midi_get_event_count (buffer);

    if (rolling != lastRolling)
    {
        Event e;
        memset (&e, 0, sizeof e);
        e.transport = 1;
        e.frame = cycleStart;
        e.transportFrame = pos.frame;
        e.rolling = rolling;
        if (jack_ringbuffer_write_space (events) >= sizeof e)
        {
            jack_ringbuffer_write (events, (const char*) &e, sizeof e);
            lastRolling = rolling;
        }
    }

    for (uint32_t i = 0; i < count; ++i)
    {
        jack_midi_event_t in;
        if (jack_midi_event_get (&in, buffer, i) != 0)
            continue;

        Event e;
        memset (&e, 0, sizeof e);
        e.frame = cycleStart + in.time;
        e.transportFrame = pos.frame + in.time;
        e.rolling = rolling;
        e.size = in.size > 3 ? 3 : (uint32_t) in.size;
        memcpy (e.bytes, in.buffer, e.size);
        if (jack_ringbuffer_write_space (events) >= sizeof e)
            jack_ringbuffer_write (events, (const char*) &e, sizeof e);
    }
    return 0;
}

static void printEvents (void)
{
    Event e;
    while (jack_ringbuffer_read_space (events) >= sizeof e)
    {
        jack_ringbuffer_read (events, (char*) &e, sizeof e);
        if (e.transport)
        {
            printf ("transport frame=%u rolling=%d tframe=%u\n", e.frame, e.rolling, e.transportFrame);
            continue;
        }
        printf ("frame=%u rolling=%d tframe=%u bytes=", e.frame, e.rolling, e.transportFrame);
        for (uint32_t i = 0; i < e.size; ++i)
            printf ("%s%02x", i > 0 ? " " : "", e.bytes[i]);
        printf ("\n");
    }
    fflush (stdout);
}

int main (int argc, char** argv)
{
    const char* name = "midi_capture";
    const char* source = NULL;
    double seconds = 10.0;
    int option;
    while ((option = getopt (argc, argv, "n:t:c:")) != -1)
    {
        if (option == 'n')
            name = optarg;
        else if (option == 't')
            seconds = atof (optarg);
        else if (option == 'c')
            source = optarg;
        else
        {
            fprintf (stderr, "usage: %s [-n name] [-t seconds] [-c port]\n", argv[0]);
            return 2;
        }
    }

    signal (SIGINT, onSignal);
    signal (SIGTERM, onSignal);

    jack_status_t status;
    jack_client_t* client = jack_client_open (name, JackNoStartServer, &status);
    if (client == NULL)
    {
        fprintf (stderr, "no JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }

    events = jack_ringbuffer_create (1 << 16);
    input = jack_port_register (client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback (client, process, client);
    if (input == NULL || jack_activate (client) != 0)
    {
        fprintf (stderr, "could not start the capture\n");
        return 1;
    }

    if (source != NULL)
    {
        char destination[256];
        snprintf (destination, sizeof destination, "%s:in", jack_get_client_name (client));
        if (jack_connect (client, source, destination) != 0)
        {
            fprintf (stderr, "could not connect %s to %s\n", source, destination);
            return 1;
        }
    }

    printf ("# rate=%u period=%u\n", jack_get_sample_rate (client), jack_get_buffer_size (client));
    fflush (stdout);

    for (double t = 0.0; t < seconds && ! stopRequested; t += 0.05)
    {
        usleep (50000);
        printEvents();
    }

    jack_deactivate (client);
    printEvents();
    jack_client_close (client);
    jack_ringbuffer_free (events);
    return 0;
}
