/* transport_master: drives the JACK transport for the plug-in tests.
 *
 *   transport_master -m "<tempo map>" -p "<plan>" [-s "<meters>"] [-w cycles the transport stands before each roll]
 *
 * Becomes the timebase master (bars, beats and ticks counted from frame 0, a
 * tick 1/1920 of a beat, rounded down) with a tempo map: the tempo in
 * quarter notes per minute from the start, then points as beat:bpm, as a
 * DAW's tempo markers; a point written beat:bpm~ ramps from there to the next
 * point's tempo, steadily with the beats (as Ardour's ramped markers do).
 * Beats of the map and of the plan are quarter notes. The meters: the meter
 * from the start (4/4 unless -s says otherwise), then points as beat:n/d,
 * each on a bar line of the meter before it ("3/4 6:4/4": two bars of 3/4,
 * then 4/4). Each cycle gets the bars, beats and ticks of its first frame
 * under that map, and the tempo there, as JACK counts them: beats and ticks
 * of the meter's beat unit, and the tempo in those beats a minute (6/8 at 120
 * quarter notes a minute is 240 eighths a minute).
 *
 * The plan is a list of rolls; a roll is a list of stretches from-to (in
 * beats), and a stretch from-to*N plays N times, as a loop. For each roll the
 * transport stops, locates to its first beat and rolls; once it has passed a
 * stretch's last beat it locates, still rolling, to the next stretch's first
 * beat (or the loop's), and after the last it stops. The transport moves as
 * fast as the machine lets the server run: every wait is for a place, and
 * its limit is counted in the server's cycles (twice those the frames to go
 * take, and a margin), never in the wall clock's seconds, so a busy machine
 * that runs the cycles late makes the rolls slower, never too slow. Before
 * each roll the transport stands at its place for a number of the server's
 * cycles (100 unless -w says otherwise), and after each for 40, so that every
 * client has run through the stop.
 *
 * Prints "roll <plan item>" and "rolling from frame <frame>" for each roll,
 * and at the end the frame of every beat of the map up to the plan's last
 * ("beat <k> <frame>"). Which of a capture's events fell into which roll the
 * capture itself tells by the transport's starts and stops in the server's
 * cycles (kelvane_midi_capture). */

#include <jack/jack.h>
#include <jack/transport.h>
#include <math.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define MAX_POINTS 32
#define MAX_METERS 8
#define MAX_ROLLS 16
#define MAX_STRETCHES 16

/* Point k starts at beat beatAt[k] with tempo bpmAt[k]; a ramped point goes
 * steadily (in beats) to the next point's tempo. */
static double beatAt[MAX_POINTS] = { 0.0 };
static double bpmAt[MAX_POINTS] = { 120.0 };
static int ramped[MAX_POINTS] = { 0 };
static int points = 1;

/* Meter k holds from quarter note meterAt[k] (a bar line), numerator over
 * denominator. */
static double meterAt[MAX_METERS] = { 0.0 };
static int numerator[MAX_METERS] = { 4 };
static int denominator[MAX_METERS] = { 4 };
static int meters = 1;

/* How fast the tempo changes at point k, in BPM per beat (0: held). */
static double slopeOf (int k)
{
    return ramped[k] && k + 1 < points ? (bpmAt[k + 1] - bpmAt[k]) / (beatAt[k + 1] - beatAt[k]) : 0.0;
}

/* Seconds from point k's start to `beats` past it. */
static double secondsInto (int k, double beats)
{
    const double c = slopeOf (k);
    if (c == 0.0)
        return beats * 60.0 / bpmAt[k];
    return 60.0 / c * log ((bpmAt[k] + c * beats) / bpmAt[k]);
}

static double secondsAtPoint (int k)
{
    double seconds = 0.0;
    for (int i = 0; i < k; ++i)
        seconds += secondsInto (i, beatAt[i + 1] - beatAt[i]);
    return seconds;
}

static double frameOfBeat (double beat, double rate)
{
    int k = 0;
    while (k + 1 < points && beatAt[k + 1] <= beat)
        ++k;
    return (secondsAtPoint (k) + secondsInto (k, beat - beatAt[k])) * rate;
}

/* The beat and the tempo at a frame. */
static double beatAtFrame (double frame, double rate, double* bpm)
{
    const double seconds = frame / rate;
    int k = 0;
    while (k + 1 < points && secondsAtPoint (k + 1) <= seconds)
        ++k;
    const double t = seconds - secondsAtPoint (k);
    const double c = slopeOf (k);
    const double tempo = c == 0.0 ? bpmAt[k] : bpmAt[k] * exp (c * t / 60.0);
    if (bpm != NULL)
        *bpm = tempo;
    return beatAt[k] + (c == 0.0 ? t * bpmAt[k] / 60.0 : (tempo - bpmAt[k]) / c);
}

static void fill_position (jack_transport_state_t state, jack_nframes_t nframes, jack_position_t* pos, int moved, void* arg)
{
    (void) state;
    (void) nframes;
    (void) moved;
    (void) arg;

    const double ticksPerBeat = 1920.0;
    double bpm = 120.0;
    const double quarters = beatAtFrame ((double) pos->frame, (double) pos->frame_rate, &bpm);

    /* The meter in force and the bars before it. */
    int k = 0;
    double barsBefore = 0.0;
    while (k + 1 < meters && meterAt[k + 1] <= quarters + 1.0e-9)
    {
        barsBefore += (meterAt[k + 1] - meterAt[k]) / (numerator[k] * 4.0 / denominator[k]);
        ++k;
    }
    const double quartersPerBeat = 4.0 / denominator[k];
    const double ticks = floor ((quarters - meterAt[k]) / quartersPerBeat * ticksPerBeat + 1.0e-6);
    const double barsHere = floor (ticks / (numerator[k] * ticksPerBeat));
    const double inBar = ticks - barsHere * numerator[k] * ticksPerBeat;

    pos->valid = JackPositionBBT;
    pos->bar = (int32_t) (barsBefore + barsHere) + 1;
    pos->beat = (int32_t) floor (inBar / ticksPerBeat) + 1;
    pos->tick = (int32_t) (inBar - floor (inBar / ticksPerBeat) * ticksPerBeat);
    pos->bar_start_tick = (meterAt[k] / quartersPerBeat + barsHere * numerator[k]) * ticksPerBeat;
    pos->beats_per_bar = (float) numerator[k];
    pos->beat_type = (float) denominator[k];
    pos->ticks_per_beat = ticksPerBeat;
    pos->beats_per_minute = bpm / quartersPerBeat;
}

/* "3/4 6:4/4": returns 0 when it cannot be read. */
static int readMeters (const char* text)
{
    char copy[256];
    snprintf (copy, sizeof copy, "%s", text);
    char* save = NULL;
    const char* first = strtok_r (copy, " ", &save);
    if (first == NULL || sscanf (first, "%d/%d", &numerator[0], &denominator[0]) != 2 || numerator[0] < 1 || denominator[0] < 1)
        return 0;
    for (const char* item = strtok_r (NULL, " ", &save); item != NULL; item = strtok_r (NULL, " ", &save))
    {
        if (meters == MAX_METERS || sscanf (item, "%lf:%d/%d", &meterAt[meters], &numerator[meters], &denominator[meters]) != 3
            || meterAt[meters] <= meterAt[meters - 1] || numerator[meters] < 1 || denominator[meters] < 1)
            return 0;
        ++meters;
    }
    return 1;
}

/* "120 4:120~ 12:137": returns 0 when it cannot be read. */
static int readMap (const char* text)
{
    char copy[1024];
    snprintf (copy, sizeof copy, "%s", text);
    char* save = NULL;
    const char* first = strtok_r (copy, " ", &save);
    if (first == NULL || (bpmAt[0] = atof (first)) <= 0.0)
        return 0;
    for (const char* item = strtok_r (NULL, " ", &save); item != NULL; item = strtok_r (NULL, " ", &save))
    {
        if (points == MAX_POINTS || sscanf (item, "%lf:%lf", &beatAt[points], &bpmAt[points]) != 2 || beatAt[points] <= beatAt[points - 1]
            || bpmAt[points] <= 0.0)
            return 0;
        ramped[points] = strchr (item, '~') != NULL;
        ++points;
    }
    return 1;
}

typedef struct
{
    double from, to;
    int passes;
} Stretch;

typedef struct
{
    char text[128];
    Stretch stretches[MAX_STRETCHES];
    int count;
} Roll;

static Roll rolls[MAX_ROLLS];
static int numRolls = 0;

/* "0.15-2,23.65-30 6.15-10.5*3": returns 0 when it cannot be read. */
static int readPlan (const char* text)
{
    char copy[1024];
    snprintf (copy, sizeof copy, "%s", text);
    char* save = NULL;
    for (char* item = strtok_r (copy, " ", &save); item != NULL; item = strtok_r (NULL, " ", &save))
    {
        if (numRolls == MAX_ROLLS)
            return 0;
        Roll* roll = &rolls[numRolls++];
        snprintf (roll->text, sizeof roll->text, "%s", item);
        char* inner = NULL;
        for (char* part = strtok_r (item, ",", &inner); part != NULL; part = strtok_r (NULL, ",", &inner))
        {
            Stretch* s = &roll->stretches[roll->count];
            s->passes = 1;
            if (roll->count == MAX_STRETCHES || sscanf (part, "%lf-%lf*%d", &s->from, &s->to, &s->passes) < 2 || s->to <= s->from || s->passes < 1)
                return 0;
            ++roll->count;
        }
    }
    return numRolls > 0;
}

/* The server's cycles run so far, counted by the process callback. */
static atomic_uint cycles;

static int countCycle (jack_nframes_t nframes, void* arg)
{
    (void) nframes;
    (void) arg;
    atomic_fetch_add (&cycles, 1u);
    return 0;
}

/* How long the server may run no cycle at all before a wait takes it for
 * gone (one whose clients all hang); a slow server runs cycles. */
#define STALL_SECONDS 60.0

/* What the waits look at. */
typedef enum
{
    CYCLES_RUN,
    TRANSPORT_THERE,
    LOCATED
} Wait;

typedef struct
{
    Wait what;
    unsigned count;         /* CYCLES_RUN: cycles to run */
    double beat;            /* TRANSPORT_THERE: rolling at or past it */
    jack_nframes_t target;  /* LOCATED: at or past it, */
    jack_nframes_t before;  /* and back before this where it lies before it */
} Condition;

static jack_client_t* client;

static double transportBeat (jack_transport_state_t* state)
{
    jack_position_t pos;
    const jack_transport_state_t s = jack_transport_query (client, &pos);
    if (state != NULL)
        *state = s;
    return beatAtFrame ((double) pos.frame, (double) pos.frame_rate, NULL);
}

static int holds (const Condition* c, unsigned cyclesSince)
{
    if (c->what == CYCLES_RUN)
        return cyclesSince >= c->count;
    if (c->what == TRANSPORT_THERE)
    {
        jack_transport_state_t state;
        return transportBeat (&state) >= c->beat - 1.0e-6 && state == JackTransportRolling;
    }
    jack_position_t pos;
    jack_transport_query (client, &pos);
    return pos.frame >= c->target && (c->target >= c->before || pos.frame < c->before);
}

/* Waits until the condition holds, looking every 2 ms. The limit is the
 * server's own progress, never the wall clock: the wait gives up once the
 * server has run `budget` cycles since it began without the condition
 * holding (a busy machine runs the cycles later, not fewer of them), or when
 * it has run no cycle for STALL_SECONDS. Says which on the standard error;
 * 0 when it gave up. */
static int waitUntil (const Condition* c, unsigned budget, const char* what)
{
    const unsigned start = atomic_load (&cycles);
    unsigned seen = start;
    double still = 0.0;
    for (;;)
    {
        const unsigned now = atomic_load (&cycles);
        if (holds (c, now - start))
            return 1;
        if (now - start >= budget)
        {
            fprintf (stderr, "%s: not there after %u of the server's cycles (at beat %.3f)\n", what, now - start, transportBeat (NULL));
            return 0;
        }
        if (now != seen)
        {
            seen = now;
            still = 0.0;
        }
        else if ((still += 0.002) >= STALL_SECONDS)
        {
            fprintf (stderr, "%s: the server ran no cycle for %.0f s\n", what, STALL_SECONDS);
            return 0;
        }
        usleep (2000);
    }
}

/* Waits until the server has run `count` more cycles. */
static int waitCycles (unsigned count)
{
    const Condition c = { CYCLES_RUN, count, 0.0, 0, 0 };
    return waitUntil (&c, count, "cycles");
}

/* The cycles a wait may take before it gives up: the transport moves a
 * period a cycle while it rolls, so twice the cycles of the frames to go,
 * and a margin for requests that take effect a few cycles later. */
static unsigned budgetFor (double frames)
{
    const double period = (double) jack_get_buffer_size (client);
    return (unsigned) (2.0 * (frames > 0.0 ? frames : 0.0) / period) + 1000u;
}

/* Waits until the transport rolls at or past `beat`. */
static int waitFor (double beat, double rate)
{
    jack_position_t pos;
    jack_transport_query (client, &pos);
    char what[64];
    snprintf (what, sizeof what, "a roll to beat %.3f", beat);
    const Condition c = { TRANSPORT_THERE, 0, beat, 0, 0 };
    return waitUntil (&c, budgetFor (frameOfBeat (beat, rate) - (double) pos.frame), what);
}

/* Locates to `beat` and waits until the transport is there (a locate takes
 * effect a cycle or two later): back before where it was, or at or past it. */
static int locateTo (double beat, double rate)
{
    jack_position_t pos;
    jack_transport_query (client, &pos);
    const jack_nframes_t before = pos.frame;
    const jack_nframes_t target = (jack_nframes_t) ceil (frameOfBeat (beat, rate));
    jack_transport_locate (client, target);
    char what[64];
    snprintf (what, sizeof what, "a locate to beat %.3f", beat);
    const Condition c = { LOCATED, 0, 0.0, target, before };
    return waitUntil (&c, budgetFor (0.0), what);
}

int main (int argc, char** argv)
{
    unsigned standCycles = 100;
    const char* map = NULL;
    const char* plan = NULL;
    const char* meterMap = "4/4";
    int option;
    while ((option = getopt (argc, argv, "m:p:s:w:")) != -1)
    {
        if (option == 'm')
            map = optarg;
        else if (option == 'p')
            plan = optarg;
        else if (option == 's')
            meterMap = optarg;
        else if (option == 'w')
            standCycles = (unsigned) atoi (optarg);
    }
    if (map == NULL || plan == NULL || ! readMap (map) || ! readPlan (plan) || ! readMeters (meterMap))
    {
        fprintf (stderr, "usage: %s -m \"120 4:120~ 12:137\" -p \"0-12.5 0.15-2,23.65-30 6.15-10.5*3\" [-s \"3/4 6:4/4\"] [-w cycles]\n", argv[0]);
        return 2;
    }

    jack_status_t status;
    client = jack_client_open ("transport_master", JackNoStartServer, &status);
    if (client == NULL)
    {
        fprintf (stderr, "no JACK server (status 0x%x)\n", (unsigned) status);
        return 1;
    }
    if (jack_set_process_callback (client, countCycle, NULL) != 0 || jack_set_timebase_callback (client, 0, fill_position, NULL) != 0
        || jack_activate (client) != 0)
    {
        fprintf (stderr, "could not become the timebase master\n");
        return 1;
    }
    const double rate = (double) jack_get_sample_rate (client);

    int ok = 1;
    double last = 0.0;
    for (int r = 0; r < numRolls && ok; ++r)
    {
        const Roll* roll = &rolls[r];
        printf ("roll %s\n", roll->text);
        fflush (stdout);

        jack_transport_stop (client);
        ok = locateTo (roll->stretches[0].from, rate) && waitCycles (standCycles);
        jack_transport_start (client);
        ok = ok && waitFor (roll->stretches[0].from, rate);
        jack_position_t pos;
        jack_transport_query (client, &pos);
        printf ("rolling from frame %u\n", pos.frame);
        fflush (stdout);
        for (int i = 0; i < roll->count && ok; ++i)
        {
            const Stretch* s = &roll->stretches[i];
            for (int pass = 0; pass < s->passes && ok; ++pass)
            {
                if (i > 0 || pass > 0)
                    ok = locateTo (s->from, rate);
                ok = ok && waitFor (s->to, rate);
            }
            if (s->to > last)
                last = s->to;
        }
        jack_transport_stop (client);
        ok = ok && waitCycles (40);
    }

    for (int k = 0; k <= (int) ceil (last) + 1; ++k)
        printf ("beat %d %.3f\n", k, frameOfBeat (k, rate));

    jack_release_timebase (client);
    jack_client_close (client);
    if (! ok)
        fprintf (stderr, "the transport did not get there\n");
    return ok ? 0 : 1;
}
