/* transport_master: drives the JACK transport for the plug-in tests.
 *
 *   transport_master [-b bpm] [-w seconds before rolling] [-t seconds rolling]
 *
 * Becomes the timebase master (bars, beats and ticks at a constant tempo,
 * 4/4, counted from frame 0), stops and locates the transport to frame 0,
 * waits, rolls for the given time, stops and leaves. Prints
 * "rolling from frame F" and "stopped at frame F". */

#include <jack/jack.h>
#include <jack/transport.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

static double tempo = 120.0;

static void fill_position (jack_transport_state_t state, jack_nframes_t nframes, jack_position_t* pos, int moved, void* arg)
{
    (void) state;
    (void) nframes;
    (void) moved;
    (void) arg;

    const double beatsPerBar = 4.0;
    const double ticksPerBeat = 1920.0;
    const double beats = (double) pos->frame * tempo / 60.0 / (double) pos->frame_rate;
    const double bars = floor (beats / beatsPerBar);
    const double inBar = beats - bars * beatsPerBar;

    pos->valid = JackPositionBBT;
    pos->bar = (int32_t) bars + 1;
    pos->beat = (int32_t) floor (inBar) + 1;
    pos->tick = (int32_t) floor ((inBar - floor (inBar)) * ticksPerBeat);
    pos->bar_start_tick = bars * beatsPerBar * ticksPerBeat;
    pos->beats_per_bar = (float) beatsPerBar;
    pos->beat_type = 4.0f;
    pos->ticks_per_beat = ticksPerBeat;
    pos->beats_per_minute = tempo;
}

int main (int argc, char** argv)
{
    double waitSeconds = 0.5, rollSeconds = 4.0;
    int option;
    while ((option = getopt (argc, argv, "b:w:t:")) != -1)
    {
        if (option == 'b')
            tempo = atof (optarg);
        else if (option == 'w')
            waitSeconds = atof (optarg);
        else if (option == 't')
            rollSeconds = atof (optarg);
        else
        {
            fprintf (stderr, "usage: %s [-b bpm] [-w seconds] [-t seconds]\n", argv[0]);
            return 2;
        }
    }

    jack_status_t status;
    jack_client_t* client = jack_client_open ("transport_master", JackNoStartServer, &status);
    if (client == NULL)
    {
        fprintf (stderr, "no JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }
    if (jack_set_timebase_callback (client, 0, fill_position, NULL) != 0 || jack_activate (client) != 0)
    {
        fprintf (stderr, "could not become the timebase master\n");
        return 1;
    }

    jack_transport_stop (client);
    jack_transport_locate (client, 0);
    usleep ((useconds_t) (waitSeconds * 1.0e6));

    jack_position_t pos;
    jack_transport_start (client);
    for (int i = 0; i < 400 && jack_transport_query (client, &pos) != JackTransportRolling; ++i)
        usleep (5000);
    printf ("rolling from frame %u\n", pos.frame);
    fflush (stdout);

    usleep ((useconds_t) (rollSeconds * 1.0e6));
    jack_transport_stop (client);
    usleep (100000);
    jack_transport_query (client, &pos);
    printf ("stopped at frame %u\n", pos.frame);

    jack_release_timebase (client);
    jack_client_close (client);
    return 0;
}
