/*
 * Takes time-stamped MIDI messages from one thread through a lock-free queue and sends them from
 * its own thread once each is due. push() fills the queue and run() drains it through
 * runOnePass(), which either sends the oldest message or says how long to pause. Two note tables
 * keep the books: awaitingOff belongs to the pushing side and reserves queue places, while
 * sounding records what was sent, so that stopAndSilence() can end it. Changing the destination
 * goes through stopAndSilence() first, because the old port must still be there to take the
 * note-offs.
 */
#include "core/device/PatternPortSender.h"

namespace zarn::device
{
namespace
{
struct NoteMessage
{
    enum class Kind
    {
        on,
        off,
        other
    };

    Kind kind = Kind::other;
    std::size_t channel = 0;
    std::size_t note = 0;
};

// A note-on needs a velocity above 0; a note-on with velocity 0 ends a note
// like a note-off does.
NoteMessage classify (const u8* bytes, int size) noexcept
{
    if (size != 3)
        return {};

    const auto status = bytes[0] & 0xF0;
    const auto channel = (std::size_t) (bytes[0] & 0x0F);
    const auto note = (std::size_t) (bytes[1] & 0x7F);

    // For example 93 3C 64 is a note-on for channel 3, note 60, while 93 3C 00 falls through to
    // the next test and counts as its note-off.
    if (status == 0x90 && bytes[2] > 0)
        return { NoteMessage::Kind::on, channel, note };
    if (status == 0x80 || status == 0x90)
        return { NoteMessage::Kind::off, channel, note };
    return {};
}
} // namespace

PatternPortSender::PatternPortSender (std::shared_ptr<MidiDeviceProvider> p, const TimeSource& t)
    : juce::Thread ("Kelvane pattern port"), provider (std::move (p)), time (t)
{
    jassert (provider != nullptr);
    // run() sleeps on the wakeup, not on the thread's own wait, so a stop request has to reach
    // exitSignalSent() to end that sleep. The destructor therefore stops the thread before it
    // removes the listener.
    addListener (this);
}

PatternPortSender::~PatternPortSender()
{
    enabled = false;
    stopAndSilence();

    // Declared before the scoped lock, so it is destroyed after the lock is released and whatever
    // the function holds is let go outside it.
    SendFunction releasing;
    removeListener (this);
    const juce::ScopedLock sl (lock);
    releasing = std::move (sendFunction);
    sendFunction = nullptr;
    output.reset();
}

bool PatternPortSender::push (const u8* bytes, int size, double timeMs) noexcept
{
    if (bytes == nullptr || size < 1 || size > 3)
        return false;

    const auto note = classify (bytes, size);
    // A repeated note-on for a note already awaiting its note-off reserves no second place, since
    // one bit per note is all that is kept.
    const bool startsAwaited = note.kind == NoteMessage::Kind::on && ! awaitingOff[note.channel][note.note];
    const bool endsAwaited = note.kind == NoteMessage::Kind::off && awaitingOff[note.channel][note.note];

    // The places that must stay free once this message is queued: one for the
    // note-off of every note-on in flight. A note-off that ends one of them
    // always fits, because that place was kept for it.
    const auto keepFree = numAwaitingOff + (startsAwaited ? 1 : 0) - (endsAwaited ? 1 : 0);
    // With 1000 messages queued, 23 places are free. If 22 notes await their note-off, a new
    // note-on needs 23 kept free and is refused (22 < 23), but a note-off for one of them needs
    // only 21 and goes in.
    if (fifo.getFreeSpace() - 1 < keepFree)
        return false;

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 < 1)
        return false;

    auto& event = events[(std::size_t) (size1 > 0 ? start1 : start2)];
    event.bytes = {};
    std::copy (bytes, bytes + size, event.bytes.begin());
    event.size = (u8) size;
    event.timeMs = timeMs;
    fifo.finishedWrite (1);
    // Must follow finishedWrite(): the sleeper checks the queue count after announcing its sleep,
    // so the message has to be visible before the wake.
    wakeup.wake();

    if (startsAwaited)
    {
        awaitingOff[note.channel][note.note] = true;
        ++numAwaitingOff;
    }
    else if (endsAwaited)
    {
        awaitingOff[note.channel][note.note] = false;
        --numAwaitingOff;
    }
    return true;
}

void PatternPortSender::choose (const juce::MidiDeviceInfo& device)
{
    if (device.identifier.isEmpty())
    {
        enabled = false;
        stopAndSilence();
        {
            const juce::ScopedLock sl (lock);
            sendFunction = nullptr;
        }
        name.clear();
        identifier.clear();
        return;
    }

    if (device.identifier == identifier && open)
        return;

    // Runs while the old send function is still installed, because the note-offs go out through
    // sendNow(), which prefers that function.
    stopAndSilence();
    {
        const juce::ScopedLock sl (lock);
        sendFunction = nullptr;
    }
    name = device.name;
    identifier = device.identifier;
    enabled = true;
    openChosen();
}

void PatternPortSender::useSendFunction (SendFunction function, const juce::String& newName, const juce::String& newIdentifier)
{
    stopAndSilence();
    {
        const juce::ScopedLock sl (lock);
        sendFunction = std::move (function);
    }
    name = newName;
    identifier = newIdentifier;
    enabled = true;
    openChosen();
}

bool PatternPortSender::openChosen()
{
    bool viaFunction = false;
    {
        const juce::ScopedLock sl (lock);
        viaFunction = sendFunction != nullptr;
    }

    if (! viaFunction)
    {
        auto opened = identifier.isEmpty() ? nullptr : provider->openOutput (identifier);
        if (opened == nullptr)
        {
            // Leave nothing half open: a running thread would otherwise go on
            // with the port it had while the sender says it is closed.
            stopAndSilence();
            return false;
        }

        // Keeps the replaced port alive until the lock has been released, so closing it does not
        // hold up a sending thread.
        std::unique_ptr<MidiOutputPort> replaced;
        const juce::ScopedLock sl (lock);
        replaced = std::exchange (output, std::move (opened));
    }

    open = true;
    if (! isThreadRunning() && ! startSenderThread (*this))
    {
        open = false;
        return false;
    }
    return true;
}

void PatternPortSender::stopAndSilence()
{
    // The thread has to end first, since the loop below reads and clears the sounding bits that
    // runOnePass() writes without a lock.
    stopThread (senderStopTimeoutMs);

    for (std::size_t channel = 0; channel < sounding.size(); ++channel)
    {
        for (std::size_t note = 0; note < 128; ++note)
        {
            if (! sounding[channel][note])
                continue;
            sounding[channel][note] = false;
            sendNow (juce::MidiMessage (0x80 | (int) channel, (int) note, 0));
        }
    }

    std::unique_ptr<MidiOutputPort> closing;
    const juce::ScopedLock sl (lock);
    closing = std::move (output);
    open = false;
}

void PatternPortSender::sendRealtime (u8 byte)
{
    const juce::ScopedLock sl (lock);
    if (output != nullptr && open)
        output->sendMessageNow (juce::MidiMessage ((int) byte));
}

bool PatternPortSender::isSounding (int channel, int note) const noexcept
{
    if (channel < 0 || channel > 15 || note < 0 || note > 127)
        return false;
    return sounding[(std::size_t) channel][(std::size_t) note];
}

SenderPause PatternPortSender::runOnePass()
{
    jassert (! isThreadRunning() || getCurrentThreadId() == getThreadId());

    if (fifo.getNumReady() == 0)
        return SenderPause::sleepFor (idleSleepMs);

    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    fifo.prepareToRead (1, start1, size1, start2, size2);
    // A copy, because finishedRead() hands the place back to push(), which may overwrite it.
    const auto event = events[(std::size_t) (size1 > 0 ? start1 : start2)];

    // The offset is read afresh on each pass. Due at 1000 with offset 20 and now 1015 leaves 5 ms,
    // which gives a 2 ms sleep with the message still queued, so a changed offset takes effect at
    // the next pass.
    const auto due = event.timeMs + offsetMs.load();
    const auto now = time.nowMs();
    if (due - now > 0.0)
        return SenderPause::towards (due - now, 2);

    fifo.finishedRead (1);

    const auto note = classify (event.bytes.data(), event.size);
    if (note.kind == NoteMessage::Kind::on)
    {
        // The message has already left the queue, so returning here discards it: 150 ms late is
        // still sent, 151 is not. Its note-off is sent later all the same.
        if (now - due > lateNoteOnMs)
            return SenderPause::goOn();
        sounding[note.channel][note.note] = true;
    }
    else if (note.kind == NoteMessage::Kind::off)
    {
        sounding[note.channel][note.note] = false;
    }

    sendNow (juce::MidiMessage (event.bytes.data(), (int) event.size));
    return SenderPause::goOn();
}

void PatternPortSender::run()
{
    while (! threadShouldExit())
    {
        const auto pause = runOnePass();
        if (pause.kind != SenderPause::Kind::sleep)
        {
            pauseSenderThread (*this, pause);
            continue;
        }

        // Asleep until the time asked for, a push or a stop request: an idle
        // sender does not wake at all.
        // Only an empty queue asks for so long; a push since then is work.
        const auto idle = pause.ms >= idleSleepMs;
        // While a queued message is not yet due, the queue count must not count as work, or that
        // very message would end each short sleep at once and the loop would spin.
        wakeup.sleepUnless ([this, idle]
                            { return threadShouldExit() || (idle && fifo.getNumReady() > 0); },
                            pause.ms);
    }
}

void PatternPortSender::sendNow (const juce::MidiMessage& message)
{
    const juce::ScopedLock sl (lock);
    // The send function wins over an open output; with neither, the message is dropped silently.
    if (sendFunction != nullptr)
        sendFunction (message);
    else if (output != nullptr)
        output->sendMessageNow (message);
}

} // namespace zarn::device
