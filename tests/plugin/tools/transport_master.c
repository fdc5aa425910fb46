/* transport_master: drives the JACK transport for the plug-in tests.
 *
 *   transport_master [-b bpm] [-c beat:bpm ...] [-w seconds before rolling] [-t seconds rolling] [-u beat]
 *
 * Becomes the timebase master (bars, beats and ticks, 4/4, counted from
 * frame 0) with a tempo map: -b is the tempo from the start, and each -c
 * changes it on a beat, as a DAW's tempo markers do. Each cycle gets the bars,
 * beats and ticks of its first frame under that map, and the tempo in force
 * there. Stops and locates the transport to frame 0, waits, rolls for the
 * given time (or, with -u, until the transport reaches that beat of the map,
 * however slowly a busy machine lets it move, giving up after ten times the
 * given time), stops and leaves. Prints "rolling from frame F" and
 * "stopped at frame F". */

#include <jack/jack.h>
#include <jack/transport.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define MAX_CHANGES 32

/* Section k starts at beat beatAt[k] with tempo bpmAt[k]; section 0 at 0. */
static double beatAt[MAX_CHANGES + 1] = { 0.0 };
static double bpmAt[MAX_CHANGES + 1] = { 120.0 };
static int sections = 1;

/* The beat position of a frame under the tempo map. */
static double beatsAtFrame (double frame, double rate)
{
    double sectionFrame = 0.0;
    for (int k = 0; k < sections; ++k)
    {
        const double length = k + 1 < sections ? (beatAt[k + 1] - beatAt[k]) * 60.0 * rate / bpmAt[k] : INFINITY;
        if (frame < sectionFrame + length)
            return beatAt[k] + (frame - sectionFrame) * bpmAt[k] / 60.0 / rate;
        sectionFrame += length;
    }
    return 0.0;
}

static double tempoAtBeat (double beats)
{
    int k = 0;
    while (k + 1 < sections && beatAt[k + 1] <= beats)
        ++k;
    return bpmAt[k];
}

static void fill_position (jack_transport_state_t state, jack_nframes_t nframes, jack_position_t* pos, int moved, void* arg)
{
    (void) state;
    (void) nframes;
    (void) moved;
    (void) arg;

    const double beatsPerBar = 4.0;
    const double ticksPerBeat = 1920.0;
    const double beats = beatsAtFrame ((double) pos->frame, (double) pos->frame_rate);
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
    pos->beats_per_minute = tempoAtBeat (beats);
}

int main (int argc, char** argv)
{
    double waitSeconds = 0.5, rollSeconds = 4.0, untilBeat = -1.0;
    int option;
    while ((option = getopt (argc, argv, "b:c:w:t:u:")) != -1)
    {
        if (option == 'b')
            bpmAt[0] = atof (optarg);
        else if (option == 'c' && sections <= MAX_CHANGES && sscanf (optarg, "%lf:%lf", &beatAt[sections], &bpmAt[sections]) == 2
                 && beatAt[sections] > beatAt[sections - 1] && bpmAt[sections] > 0.0)
            ++sections;
        else if (option == 'w')
            waitSeconds = atof (optarg);
        else if (option == 't')
            rollSeconds = atof (optarg);
        else if (option == 'u')
            untilBeat = atof (optarg);
        else
        {
            fprintf (stderr, "usage: %s [-b bpm] [-c beat:bpm ...] [-w seconds] [-t seconds] [-u beat]\n", argv[0]);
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

    if (untilBeat < 0.0)
    {
        usleep ((useconds_t) (rollSeconds * 1.0e6));
    }
    else
    {
        for (double waited = 0.0; waited < 10.0 * rollSeconds; waited += 0.005)
        {
            jack_transport_query (client, &pos);
            if (beatsAtFrame ((double) pos.frame, (double) pos.frame_rate) >= untilBeat)
                break;
            usleep (5000);
        }
    }
    jack_transport_stop (client);
    usleep (100000);
    jack_transport_query (client, &pos);
    printf ("stopped at frame %u\n", pos.frame);

    jack_release_timebase (client);
    jack_client_close (client);
    return 0;
}
