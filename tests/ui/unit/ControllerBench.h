#pragma once

// A simulated TD-3-MO plugged in on a simulated MIDI bus, a processor that
// opens the unit's ports through the real link, and the device controller
// around it with its questions answered here: the bench the controller's
// tests run on.

#include "core/protocol/Td3Dump.h"
#include "support/Pump.h"
#include "support/SimulatedTd3.h"
#include "ui/unit/DeviceController.h"

#include <memory>
#include <vector>

namespace kelvane::test
{
struct ControllerBench
{
    struct Question
    {
        juce::String title, message, key;
    };

    ControllerBench()
    {
        // The bench's unit is connected once and answers in order: the link
        // doubts no reply and waits for none here, so that every step is
        // exactly one message. The strip's tests run it with the product's
        // times.
        link().setTiming ({ zarn::device::LinkTiming {}.replyTimeoutMs, 0, 0 });
        makeController();
    }

    /** A new controller, as a new window makes one; the old one goes first. */
    void makeController()
    {
        controller.reset();
        controller = std::make_unique<DeviceController> (processor);
        controller->confirm = [this] (const juce::String& title,
                                      const juce::String& message,
                                      const juce::String& key,
                                      std::function<void (bool)> answer)
        {
            questions.push_back ({ title, message, key });
            if (holdAnswers)
                heldAnswer = std::move (answer);
            else
                answer (answerYes);
        };

        // Counts what the link reports, so that a wait can tell a silent
        // unit from one whose reply is on its way.
        link().onEvent = [this, toController = link().onEvent] (const zarn::device::DeviceEvent& e)
        {
            ++events;
            toController (e);
        };
    }

    zarn::device::DeviceConnection& link() { return processor.unitConnection; }

    /** The link waits for a reply that nothing is bringing (to a request or
        to the check that holds it back): no message on its way from the
        unit, and nothing happening while the message queue is drained. */
    bool stuck()
    {
        if (! link().isRequestPending() || midi->pendingDeliveries() != 0)
            return false;
        const auto eventsBefore = events;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        return link().isRequestPending() && midi->pendingDeliveries() == 0 && events == eventsBefore;
    }

    /** Runs the message loop until `done`, letting the link's time-out fire
        at once whenever the unit stays silent (copies that lag come first). */
    bool runUntil (const std::function<bool()>& done, int timeoutMs = 20000)
    {
        zarn::sim::Deadline limit (timeoutMs);
        while (! done() && ! limit.passed())
        {
            zarn::sim::pumpUntil (done, 20);
            if (! done() && stuck())
            {
                if (unit.laggingCopies() > 0)
                    unit.releaseLagging();
                else
                    link().timerCallback();
            }
        }
        return done();
    }

    /** After a time-out, puts the link back in step as the next request
        would: a read of group 4, pattern 16 goes out after a check, and both
        are answered. */
    void backInStep()
    {
        if (! link().isOutOfStep())
            return;
        link().send (*zarn::protocol::td3DumpRequest (3, 15), zarn::device::Expecting::patternDump);
        runUntil ([this] { return ! link().isRequestPending(); });
    }

    /** Until no operation runs and nothing is pending. */
    bool runToIdle()
    {
        return runUntil ([this]
                         { return controller->op == DeviceController::Op::Idle && ! link().isRequestPending(); });
    }

    std::shared_ptr<zarn::sim::SimulatedMidi> midi = std::make_shared<zarn::sim::SimulatedMidi>();
    zarn::sim::SimulatedTd3 unit { *midi };
    KelvaneAudioProcessor processor { KelvaneAudioProcessor::Deliverable::application, midi };
    std::unique_ptr<DeviceController> controller;

    int events = 0;
    std::vector<Question> questions;
    bool answerYes = true;
    bool holdAnswers = false;
    std::function<void (bool)> heldAnswer;
};

/** A fresh, empty folder under the temporary folder, removed with it. */
struct TempFolder
{
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("kelvane-controller-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
};

inline std::vector<std::uint8_t> fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    return { data, data + block.getSize() };
}

inline void writeBytes (const juce::File& file, const std::vector<std::uint8_t>& bytes)
{
    file.replaceWithData (bytes.data(), bytes.size());
}

/** The pattern as it stands in memory slot `slot` (0-63). */
inline zarn::domain::Pattern located (zarn::domain::Pattern p, int slot)
{
    p.location = zarn::domain::Location { slot / 16, slot % 16 };
    return p;
}

/** The pattern of a dump that must decode. */
inline zarn::domain::Pattern decoded (const std::vector<std::uint8_t>& dump)
{
    return zarn::protocol::decodePatternDump (dump).decoded->pattern;
}

} // namespace kelvane::test
