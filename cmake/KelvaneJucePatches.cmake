# Changes to JUCE 7.0.5, made at configure time: two to the GUI module, so
# that a window at rest costs nothing (1 and 2 below), and two to the plug-in
# wrappers: their message thread waits (3) and the LV2 wrapper hands on what
# the host said of its time (4). JUCE's modules are compiled from source; a changed
# module source is compiled here from a copy that includes changed copies of
# the files named below (every other file it includes is JUCE's own). Each
# change replaces an exact passage of JUCE's text: when a passage is not found
# (another JUCE version), configuring stops and says which.
#
# 1. juce_linux_Windowing.cpp: a Linux window painted from a timer that ran at
#    the display's frame rate (100 Hz where the display gives none) for as long
#    as the window existed, waking the framework's timer thread and the message
#    thread even when nothing changed. Here the window paints when a repaint is
#    asked for: at once when the message thread is free and the last paint was
#    a frame ago, otherwise from the frame timer, which slows down as soon as
#    nothing is left to paint and stops once the paint image, unused for 3 s,
#    has been let go (as before). Repaints still come at most once a frame.
#
# 2. juce_TooltipWindow.cpp: a tooltip window polled the mouse every 123 ms,
#    and the desktop-wide mouse listener it registered made the desktop ask the
#    X server where the pointer was every 100 ms, for as long as it existed. A
#    tooltip window with a parent component now hears the mouse events of that
#    parent's components instead, and polls only from a mouse event until the
#    pointer has rested long enough for its tip to show.
#
# Only headers' declarations are shared with the rest of the program, and they
# are unchanged: the changed code lies in function bodies and in classes that
# live in the module's source file alone (the one changed header, the plug-in
# message thread's in 3, is included by the plug-in wrappers alone).

function(kelvane_juce_edit text_var file old new)
    string(FIND "${${text_var}}" "${old}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "JUCE patch: a passage of ${file} was not found; this JUCE version needs the edits of cmake/KelvaneJucePatches.cmake redone:\n${old}")
    endif()
    string(REPLACE "${old}" "${new}" edited "${${text_var}}")
    set(${text_var} "${edited}" PARENT_SCOPE)
endfunction()

# The source file of a JUCE target that ends in `name` (a module's unity
# file, such as juce_gui_basics/juce_gui_basics.cpp).
function(kelvane_juce_source out_var target name)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    string(REPLACE "." "\\." pattern "${name}")
    set(found "")
    foreach(source IN LISTS sources)
        if(source MATCHES "/${pattern}$")
            set(found "${source}")
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "JUCE patch: ${name} not found among the sources of ${target}")
    endif()
    set(${out_var} "${found}" PARENT_SCOPE)
endfunction()

# Writes a changed copy, touching the file only when its text changed, so an
# unchanged copy is not compiled again.
function(kelvane_juce_write file text)
    file(WRITE "${file}.new" "${text}")
    file(COPY_FILE "${file}.new" "${file}" ONLY_IF_DIFFERENT)
endfunction()

# The target compiles the changed copy in place of its source ending in
# `name`.
function(kelvane_juce_use_copy target name copy)
    get_target_property(sources ${target} INTERFACE_SOURCES)
    string(REPLACE "." "\\." pattern "${name}")
    list(TRANSFORM sources REPLACE "^.*/${pattern}$" "${copy}")
    set_property(TARGET ${target} PROPERTY INTERFACE_SOURCES "${sources}")
endfunction()

kelvane_juce_source(kelvane_gui_unity juce_gui_basics "juce_gui_basics/juce_gui_basics.cpp")
get_filename_component(kelvane_gui_dir "${kelvane_gui_unity}" DIRECTORY)
set(kelvane_patched_dir "${CMAKE_BINARY_DIR}/juce-patched/juce_gui_basics")

set(kelvane_windowing_file "${kelvane_gui_dir}/native/juce_linux_Windowing.cpp")
set(kelvane_tooltip_file "${kelvane_gui_dir}/windows/juce_TooltipWindow.cpp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${kelvane_gui_unity}" "${kelvane_windowing_file}" "${kelvane_tooltip_file}" "${CMAKE_CURRENT_LIST_FILE}")

#===============================================================================
# 1. The window paints on demand.

file(READ "${kelvane_windowing_file}" windowing)

kelvane_juce_edit(windowing "juce_linux_Windowing.cpp" [=[
    void repaint (const Rectangle<int>& area) override
    {
        if (repainter != nullptr)
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
    }
]=] [=[
    void repaint (const Rectangle<int>& area) override
    {
        if (repainter != nullptr)
        {
            repainter->repaint (area.getIntersection (bounds.withZeroOrigin()));
            paintSoon();
        }
    }
]=])

kelvane_juce_edit(windowing "juce_linux_Windowing.cpp" [=[
        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }
]=] [=[
        void repaint (Rectangle<int> area)
        {
            regionsNeedingRepaint.add (area * peer.currentScaleFactor);
        }

        bool hasNothingToPaint() const noexcept  { return regionsNeedingRepaint.isEmpty(); }
        bool holdsImage() const noexcept         { return ! image.isNull(); }
]=])

kelvane_juce_edit(windowing "juce_linux_Windowing.cpp" [=[
    void onVBlank()
    {
        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });

        if (repainter != nullptr)
            repainter->dispatchDeferredRepaints();
    }

    void updateVBlankTimer()
    {
        if (auto* display = Desktop::getInstance().getDisplays().getDisplayForRect (bounds))
        {
            // Some systems fail to set an explicit refresh rate, or ask for a refresh rate of 0
            // (observed on Raspbian Bullseye over VNC). In these situations, use a fallback value.
            const auto newIntFrequencyHz = roundToInt (display->verticalFrequencyHz.value_or (0.0));
            const auto frequencyToUse = newIntFrequencyHz != 0 ? newIntFrequencyHz : 100;

            if (vBlankManager.getTimerInterval() != frequencyToUse)
                vBlankManager.startTimerHz (frequencyToUse);
        }
    }
]=] [=[
    void onVBlank()
    {
        lastPaintMs = Time::getMillisecondCounter();

        vBlankListeners.call ([] (auto& l) { l.onVBlank(); });

        if (repainter != nullptr)
        {
            repainter->dispatchDeferredRepaints();

            // A paint is a request that Xlib holds until its buffer is sent.
            // The frame timer no longer touches the connection every frame,
            // and the message thread may now sleep right after this paint:
            // send it now, or the last frame of a change would wait unseen.
            XWindowSystemUtilities::ScopedXLock xLock;
            auto* display = XWindowSystem::getInstance()->getDisplay();
            X11Symbols::getInstance()->xFlush (display);

            // Looking for paint completions (and a flush that had to wait)
            // reads the connection: any other event read with them (a click,
            // a key) now sits in Xlib's queue, where the loop's watch on the
            // connection no longer sees it. Before, the frame timer's steady
            // traffic soon woke that watch; now the loop may sleep, so the
            // queued events are handed over once the message thread is free.
            if (X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready) > 0)
                dispatchQueued.triggerAsyncUpdate();
        }

        // The frame timer runs at the frame rate only while something waits
        // to be painted (the X server may still be busy with the last paint)
        // or a v-blank listener wants frames. A listener attached while
        // nothing paints is served from the next repaint on. After the last
        // paint it ticks every 3 s until the paint image, unused for that
        // long, has been let go, and then stops.
        if (vBlankListeners.isEmpty() && (repainter == nullptr || repainter->hasNothingToPaint()))
        {
            if (repainter == nullptr || ! repainter->holdsImage())
                vBlankManager.stopTimer();
            else if (vBlankManager.getTimerInterval() != imageReleaseMs)
                vBlankManager.startTimer (imageReleaseMs);
        }
        else if (vBlankManager.getTimerInterval() != 1000 / vBlankHz)
        {
            vBlankManager.startTimerHz (vBlankHz);
        }
    }

    // A repaint was asked for: painted once the message thread is free when
    // the last paint lies a frame back, else when the frame is up.
    void paintSoon()
    {
        if (vBlankManager.isTimerRunning() && vBlankManager.getTimerInterval() != imageReleaseMs)
            return;

        const auto frameMs = jmax (1, 1000 / vBlankHz);
        const auto sinceLastPaint = (int) (Time::getMillisecondCounter() - lastPaintMs);

        if (sinceLastPaint >= frameMs || sinceLastPaint < 0)
            paintWhenFree.triggerAsyncUpdate();
        else
            vBlankManager.startTimer (frameMs - sinceLastPaint);
    }

    void updateVBlankTimer()
    {
        if (auto* display = Desktop::getInstance().getDisplays().getDisplayForRect (bounds))
        {
            // Some systems fail to set an explicit refresh rate, or ask for a refresh rate of 0
            // (observed on Raspbian Bullseye over VNC). In these situations, use a fallback value.
            const auto newIntFrequencyHz = roundToInt (display->verticalFrequencyHz.value_or (0.0));
            vBlankHz = newIntFrequencyHz > 0 ? newIntFrequencyHz : 100;

            if (vBlankManager.isTimerRunning() && vBlankManager.getTimerInterval() != 1000 / vBlankHz)
                vBlankManager.startTimerHz (vBlankHz);
        }
    }

    struct DispatchQueued  : public AsyncUpdater
    {
        ~DispatchQueued() override  { cancelPendingUpdate(); }
        void handleAsyncUpdate() override
        {
            if (auto* display = XWindowSystem::getInstance()->getDisplay())
                LinuxEventLoopInternal::invokeEventLoopCallbackForFd (X11Symbols::getInstance()->xConnectionNumber (display));
        }
    };

    struct PaintWhenFree  : public AsyncUpdater
    {
        explicit PaintWhenFree (LinuxComponentPeer& p)  : peer (p) {}
        ~PaintWhenFree() override                      { cancelPendingUpdate(); }
        void handleAsyncUpdate() override              { peer.onVBlank(); }

        LinuxComponentPeer& peer;
    };
]=])

kelvane_juce_edit(windowing "juce_linux_Windowing.cpp" [=[
    LinuxVBlankManager vBlankManager { [this]() { onVBlank(); } };
]=] [=[
    LinuxVBlankManager vBlankManager { [this]() { onVBlank(); } };
    PaintWhenFree paintWhenFree { *this };
    DispatchQueued dispatchQueued;
    static constexpr int imageReleaseMs = 3000;
    int vBlankHz = 100;
    uint32 lastPaintMs = 0;
]=])

# The framework's own way to hand a watched descriptor's events over (its
# VST3 wrapper includes it the same way).
kelvane_juce_edit(windowing "juce_linux_Windowing.cpp" [=[
namespace juce
{

//==============================================================================
static int numAlwaysOnTopPeers = 0;
]=] [=[
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace juce
{

//==============================================================================
static int numAlwaysOnTopPeers = 0;
]=])

kelvane_juce_write("${kelvane_patched_dir}/native/juce_linux_Windowing.cpp" "${windowing}")

#===============================================================================
# 2. The tooltip window polls only after the mouse moved.

file(READ "${kelvane_tooltip_file}" tooltip)

kelvane_juce_edit(tooltip "juce_TooltipWindow.cpp" [=[
namespace juce
{

TooltipWindow::TooltipWindow (Component* parentComp, int delayMs)
]=] [=[
namespace juce
{

// What a tooltip window with a parent hears of the mouse: every event of the
// parent's components, handed to the window's own code (which may start its
// timer). One per such window; message thread only.
class TooltipMouseWatch final : public MouseListener
{
public:
    enum class Kind
    {
        enter,
        dismissal,
        other
    };
    using Handler = std::function<void (const MouseEvent&, Kind)>;

    TooltipMouseWatch (Component& parentToWatch, Handler h)  : parent (&parentToWatch), handler (std::move (h))
    {
        parentToWatch.addMouseListener (this, true);
    }

    ~TooltipMouseWatch() override
    {
        if (auto* p = parent.getComponent())
            p->removeMouseListener (this);
    }

    void mouseMove (const MouseEvent& e) override                               { handler (e, Kind::other); }
    void mouseEnter (const MouseEvent& e) override                              { handler (e, Kind::enter); }
    void mouseExit (const MouseEvent& e) override                               { handler (e, Kind::other); }
    void mouseDown (const MouseEvent& e) override                               { handler (e, Kind::dismissal); }
    void mouseDrag (const MouseEvent& e) override                               { handler (e, Kind::other); }
    void mouseUp (const MouseEvent& e) override                                 { handler (e, Kind::other); }
    void mouseWheelMove (const MouseEvent& e, const MouseWheelDetails&) override { handler (e, Kind::dismissal); }

    static std::map<const TooltipWindow*, std::unique_ptr<TooltipMouseWatch>>& all()
    {
        static std::map<const TooltipWindow*, std::unique_ptr<TooltipMouseWatch>> watches;
        return watches;
    }

private:
    Component::SafePointer<Component> parent;
    Handler handler;
};

TooltipWindow::TooltipWindow (Component* parentComp, int delayMs)
]=])

kelvane_juce_edit(tooltip "juce_TooltipWindow.cpp" [=[
    if (desktop.getMainMouseSource().canHover())
    {
        desktop.addGlobalMouseListener (this);
        startTimer (123);
    }
}

TooltipWindow::~TooltipWindow()
{
    hideTip();
    Desktop::getInstance().removeGlobalMouseListener (this);
}
]=] [=[
    if (desktop.getMainMouseSource().canHover())
    {
        if (parentComp != nullptr)
        {
            TooltipMouseWatch::all()[this] = std::make_unique<TooltipMouseWatch> (*parentComp, [this] (const MouseEvent& e, TooltipMouseWatch::Kind kind)
            {
                if (kind == TooltipMouseWatch::Kind::enter && e.eventComponent == this)
                    hideTip();

                if (kind == TooltipMouseWatch::Kind::dismissal && isVisible())
                    dismissalMouseEventOccurred = true;

                if (! isTimerRunning())
                    startTimer (123);
            });
        }
        else
        {
            desktop.addGlobalMouseListener (this);
        }

        startTimer (123);
    }
}

TooltipWindow::~TooltipWindow()
{
    hideTip();
    TooltipMouseWatch::all().erase (this);
    Desktop::getInstance().removeGlobalMouseListener (this);
}
]=])

kelvane_juce_edit(tooltip "juce_TooltipWindow.cpp" [=[
                showTip();
            }
        }
    }
}
]=] [=[
                showTip();
            }
        }

        // A window that hears its parent's mouse events stops polling once
        // the pointer has rested long enough for the tip to have shown; the
        // next mouse event starts it again.
        if (TooltipMouseWatch::all().count (this) != 0
            && ! dismissalMouseEventOccurred
            && now > lastCompChangeTime + (uint32) millisecondsBeforeTipAppears + 250
            && now > lastHideTime + 500)
        {
            stopTimer();
        }
    }
}
]=])

kelvane_juce_write("${kelvane_patched_dir}/windows/juce_TooltipWindow.cpp" "${tooltip}")

#===============================================================================
# The module's source: JUCE's own, including the two changed copies and every
# other file from JUCE's module folder.

file(READ "${kelvane_gui_unity}" unity)
string(REGEX REPLACE "#include \"([^\"]+)\"" "#include \"${kelvane_gui_dir}/\\1\"" unity "${unity}")
foreach(changed IN ITEMS native/juce_linux_Windowing.cpp windows/juce_TooltipWindow.cpp)
    kelvane_juce_edit(unity "juce_gui_basics.cpp"
        "#include \"${kelvane_gui_dir}/${changed}\""
        "#include \"${kelvane_patched_dir}/${changed}\"")
endforeach()
kelvane_juce_write("${kelvane_patched_dir}/juce_gui_basics.cpp" "${unity}")

kelvane_juce_use_copy(juce_gui_basics "juce_gui_basics/juce_gui_basics.cpp" "${kelvane_patched_dir}/juce_gui_basics.cpp")

#===============================================================================
# 3. The plug-in's own message thread waits for its messages.
#
# juce_LinuxMessageThread.h: in a host, until an editor attaches to the host's
# run loop, JUCE runs its messages on a thread of its own. That thread looked
# at its queue and then slept 1 ms, for as long as the plug-in was loaded: about
# 900 wake-ups a second at rest in jalv. Here it sleeps in the run loop's poll
# until a message (a timer's among them), an X event or another watched
# descriptor wakes it, as the application's message loop does; stopping it
# wakes it through a descriptor of its own, as no message can be posted once
# the framework's dispatch loop was told to stop. The LV2 wrapper includes the
# header through the include path (the folder below comes first for the
# plug-in's wrapper targets, see cmake/KelvaneDeliverables.cmake); the VST3
# wrapper includes it by a relative path, so it is compiled from a copy that
# includes the changed header. The VST3 copy also lets an editor that attaches
# to the host's run loop take the message thread over before it asks the run
# loop for its descriptors: the waiting thread holds the run loop's lock.
function(kelvane_juce_patch_plugin_message_thread)
    kelvane_juce_source(vst3_unity juce_audio_plugin_client_VST3 "juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
    get_filename_component(client_dir "${vst3_unity}" DIRECTORY)
    set(header_file "${client_dir}/utility/juce_LinuxMessageThread.h")
    set(wrapper_file "${client_dir}/VST3/juce_VST3_Wrapper.cpp")
    set(include_dir "${CMAKE_BINARY_DIR}/juce-patched/plugin-include")
    set(patched_header "${include_dir}/juce_audio_plugin_client/utility/juce_LinuxMessageThread.h")
    set(patched_client "${CMAKE_BINARY_DIR}/juce-patched/juce_audio_plugin_client")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${vst3_unity}" "${header_file}" "${wrapper_file}")

    file(READ "${header_file}" header)

    kelvane_juce_edit(header "juce_LinuxMessageThread.h" [=[
#if JUCE_LINUX || JUCE_BSD

namespace juce
{
]=] [=[
#if JUCE_LINUX || JUCE_BSD

#include <sys/eventfd.h>
#include <unistd.h>

namespace juce
{
]=])

    kelvane_juce_edit(header "juce_LinuxMessageThread.h" [=[
    ~MessageThread() override
    {
        MessageManager::getInstance()->stopDispatchLoop();
        stop();
    }
]=] [=[
    ~MessageThread() override
    {
        MessageManager::getInstance()->stopDispatchLoop();
        stop();
        ::close (wakeFd);
    }
]=])

    kelvane_juce_edit(header "juce_LinuxMessageThread.h" [=[
    void stop()
    {
        signalThreadShouldExit();
        stopThread (-1);
    }
]=] [=[
    void stop()
    {
        signalThreadShouldExit();

        const uint64_t one = 1;
        [[maybe_unused]] const auto numBytes = ::write (wakeFd, &one, sizeof (one));

        stopThread (-1);
    }
]=])

    kelvane_juce_edit(header "juce_LinuxMessageThread.h" [=[
        threadInitialised.signal();

        while (! threadShouldExit())
        {
            if (! dispatchNextMessageOnSystemQueue (true))
                Thread::sleep (1);
        }
    }
]=] [=[
        LinuxEventLoop::registerFdCallback (wakeFd, [] (int fd)
        {
            uint64_t count = 0;
            [[maybe_unused]] const auto numBytes = ::read (fd, &count, sizeof (count));
        });

        threadInitialised.signal();

        // Sleeps in the run loop's poll until something is to be done.
        while (! threadShouldExit())
            dispatchNextMessageOnSystemQueue (false);

        LinuxEventLoop::unregisterFdCallback (wakeFd);
    }
]=])

    kelvane_juce_edit(header "juce_LinuxMessageThread.h" [=[
private:
    WaitableEvent threadInitialised;
]=] [=[
private:
    WaitableEvent threadInitialised;
    const int wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC); // written by stop()
]=])

    kelvane_juce_write("${patched_header}" "${header}")

    file(READ "${wrapper_file}" wrapper)
    kelvane_juce_edit(wrapper "juce_VST3_Wrapper.cpp"
        "#include \"../utility/juce_LinuxMessageThread.h\""
        "#include \"${patched_header}\"")
    string(REPLACE "#include \"../utility/" "#include \"${client_dir}/utility/" wrapper "${wrapper}")

    kelvane_juce_edit(wrapper "juce_VST3_Wrapper.cpp" [=[
        if (auto* runLoop = getRunLoopFromFrame (plugFrame))
        {
            refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.insert (runLoop); });
            updateCurrentMessageThread();
        }
]=] [=[
        if (auto* runLoop = getRunLoopFromFrame (plugFrame))
        {
            updateCurrentMessageThread();
            refreshAttachedEventLoop ([this, runLoop] { hostRunLoops.insert (runLoop); });
        }
]=])

    kelvane_juce_write("${patched_client}/VST3/juce_VST3_Wrapper.cpp" "${wrapper}")
    file(READ "${vst3_unity}" unity)
    kelvane_juce_write("${patched_client}/juce_audio_plugin_client_VST3.cpp" "${unity}")

    kelvane_juce_use_copy(juce_audio_plugin_client_VST3 "juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp" "${patched_client}/juce_audio_plugin_client_VST3.cpp")

    set(KELVANE_JUCE_PLUGIN_INCLUDE "${include_dir}" PARENT_SCOPE)
endfunction()

kelvane_juce_patch_plugin_message_thread()

#===============================================================================
# 4. The LV2 wrapper hands on what the host said of its time.
#
# JUCE 7.0.5's LV2 play head takes the quarter-note position only from
# time:beat, and drops time:barBeat. Hosts such as Ardour and jalv send no
# time:beat but the bar and the beat within it (time:bar, time:barBeat,
# time:beatsPerBar, time:beatUnit), in their own units: the plug-in saw only
# the host's sample and tempo. Here the play head also hands on every key as
# the host sent it, and whether the report is Ardour's (it carries Ardour's
# own time#scale key), as a zarn::seq::HostReport: the program's host clock
# (engine/seq/HostReport.h) reads them by the host's convention. The
# wrapper's one source file is compiled from a copy that includes the changed
# copy of its client.

function(kelvane_patch_juce_lv2_position)
    if(NOT TARGET juce_audio_plugin_client_LV2)
        return()
    endif()
    kelvane_juce_source(wrapper juce_audio_plugin_client_LV2 "juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp")
    get_filename_component(client_dir "${wrapper}" DIRECTORY)
    set(client_file "${client_dir}/LV2/juce_LV2_Client.cpp")
    set(patched_dir "${CMAKE_BINARY_DIR}/juce-patched/juce_audio_plugin_client")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${wrapper}" "${client_file}")

    file(READ "${client_file}" client)
    kelvane_juce_edit(client "juce_LV2_Client.cpp"
        "#include <fstream>\n"
        "#include <fstream>\n\n#include \"${CMAKE_SOURCE_DIR}/engine/seq/HostReport.h\"\n")
    kelvane_juce_edit(client "juce_LV2_Client.cpp" [=[
class PlayHead : public AudioPlayHead
{
public:
    PlayHead (LV2_URID_Map mapFeatureIn, double sampleRateIn)
        : parser (mapFeatureIn), sampleRate (sampleRateIn)
    {
    }

    void invalidate() { info = nullopt; }
]=] [=[
class PlayHead : public AudioPlayHead,
                 public zarn::seq::HostReportSource
{
public:
    PlayHead (LV2_URID_Map mapFeatureIn, double sampleRateIn)
        : parser (mapFeatureIn), sampleRate (sampleRateIn)
    {
    }

    void invalidate() { info = nullopt; report.reset(); }

    std::optional<zarn::seq::HostReport> hostReport() const noexcept override { return report; }
]=])
    kelvane_juce_edit(client "juce_LV2_Client.cpp" [=[
        const LV2_Atom* atomBeat           = nullptr;
]=] [=[
        const LV2_Atom* atomBeat           = nullptr;
        const LV2_Atom* atomBarBeat        = nullptr;
        const LV2_Atom* atomArdourScale    = nullptr;
]=])
    kelvane_juce_edit(client "juce_LV2_Client.cpp" [=[
                                        { mLV2_TIME__beat,              &atomBeat },
]=] [=[
                                        { mLV2_TIME__beat,              &atomBeat },
                                        { mLV2_TIME__barBeat,           &atomBarBeat },
                                        { mArdourTimeScale,             &atomArdourScale },
]=])
    kelvane_juce_edit(client "juce_LV2_Client.cpp" [=[
        info->setBarCount (parser.parseNumericAtom<int64_t> (atomBar));
]=] [=[
        info->setBarCount (parser.parseNumericAtom<int64_t> (atomBar));

        // Every key as the host sent it.
        const auto given = [] (const auto& value)
        {
            using Value = std::decay_t<decltype (*value)>;
            return value.hasValue() ? std::optional<Value> (*value) : std::nullopt;
        };
        zarn::seq::HostReport r;
        r.convention = atomArdourScale != nullptr ? zarn::seq::HostConvention::ardour : zarn::seq::HostConvention::lv2;
        r.playing = parser.parseNumericAtom<float> (atomSpeed).orFallback (0.0f) != 0.0f;
        r.frame = given (parser.parseNumericAtom<int64_t> (atomFrame));
        r.tempo = given (parser.parseNumericAtom<double> (atomBeatsPerMinute));
        r.beat = given (parser.parseNumericAtom<double> (atomBeat));
        r.bar = given (parser.parseNumericAtom<int64_t> (atomBar));
        r.barBeat = given (parser.parseNumericAtom<double> (atomBarBeat));
        r.beatsPerBar = given (parser.parseNumericAtom<double> (atomBeatsPerBar));
        r.beatUnit = given (parser.parseNumericAtom<double> (atomBeatUnit));
        report = r;
]=])
    kelvane_juce_edit(client "juce_LV2_Client.cpp" [=[
private:
    lv2_shared::NumericAtomParser parser;
    Optional<PositionInfo> info;
    double sampleRate;
]=] [=[
private:
    lv2_shared::NumericAtomParser parser;
    Optional<PositionInfo> info;
    std::optional<zarn::seq::HostReport> report;
    double sampleRate;
    const LV2_URID mArdourTimeScale = parser.map ("http://ardour.org/lv2/time#scale");
]=])
    kelvane_juce_edit(client "juce_LV2_Client.cpp" [=[
    X (LV2_TIME__bar)
]=] [=[
    X (LV2_TIME__bar)
    X (LV2_TIME__barBeat)
]=])
    kelvane_juce_write("${patched_dir}/LV2/juce_LV2_Client.cpp" "${client}")

    file(READ "${wrapper}" unity)
    kelvane_juce_edit(unity "juce_audio_plugin_client_LV2.cpp"
        "#include \"LV2/juce_LV2_Client.cpp\""
        "#include \"${patched_dir}/LV2/juce_LV2_Client.cpp\"")
    kelvane_juce_write("${patched_dir}/juce_audio_plugin_client_LV2.cpp" "${unity}")

    kelvane_juce_use_copy(juce_audio_plugin_client_LV2 "juce_audio_plugin_client/juce_audio_plugin_client_LV2.cpp" "${patched_dir}/juce_audio_plugin_client_LV2.cpp")
endfunction()

kelvane_patch_juce_lv2_position()

#===============================================================================
# 5. File names that are not UTF-8 text.
#
# A juce::String made from bytes that end at a null (String (CharPointer_UTF8),
# as the Linux directory listing makes every name it finds, and the home,
# temporary and working folders) was sized by the characters the bytes decode
# to and then filled with every byte: a lone continuation byte such as 0x80 (a
# Windows-1252 "€" in a name unpacked from an archive) decodes to 0, an
# overlong sequence to fewer bytes than it has, and the copy ran past the end
# of the string on the heap; a sequence cut short at the end made the
# string's own steps run past its null. Here every byte of such a sequence
# becomes U+FFFD; every sequence the string holds as it stands (a surrogate
# half or a code past U+10FFFF included, as the framework decodes them
# elsewhere) is kept as it was.
#
# A name holding such bytes cannot be held by a juce::File (its path is text,
# and the same text would name another file, or none), so the Linux directory
# listing leaves such names out: every listing of the program and every file
# chooser of the framework lists through it, and what they show opens. The
# files stay where they are; the program's own scans say which they left out.

function(kelvane_patch_juce_text_from_bytes)
    kelvane_juce_source(core_unity juce_core "juce_core/juce_core.cpp")
    get_filename_component(core_dir "${core_unity}" DIRECTORY)
    set(string_file "${core_dir}/text/juce_String.cpp")
    set(listing_file "${core_dir}/native/juce_linux_CommonFile.cpp")
    set(patched_dir "${CMAKE_BINARY_DIR}/juce-patched/juce_core")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${core_unity}" "${string_file}" "${listing_file}")

    file(READ "${string_file}" strings)
    kelvane_juce_edit(strings "juce_String.cpp" [=[
//==============================================================================
class StringHolderUtils
{
]=] [=[
//==============================================================================
/*  The length of the sequence at p when a String holds it as it stands,
    else 0. A String steps through its bytes by their lead byte (C0-DF one
    more byte, E0-EF two, F0-FF three) and sizes a copy by the characters they
    decode to: a lone continuation byte, a sequence cut short or an overlong
    one (fewer bytes would do, the null among them) decodes to a character
    of another size, and the copy and the steps go wrong. The null that ends
    the text is never part of a sequence. */
static size_t kelvaneUtf8SequenceLength (const uint8* p) noexcept
{
    const auto b = p[0];
    if (b < 0x80)
        return 1;
    if (b < 0xc0)
        return 0;

    const size_t extra = b < 0xe0 ? 1 : b < 0xf0 ? 2 : 3;
    uint32 c = b & (extra == 1 ? 0x1fu : 0x0fu);
    for (size_t i = 1; i <= extra; ++i)
    {
        if ((p[i] & 0xc0) != 0x80)
            return 0;
        c = (c << 6) | (p[i] & 0x3fu);
    }

    const uint32 least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
    return c >= least ? extra + 1 : 0;
}

/*  Whether a String holds the bytes up to the null as they stand. */
static bool kelvaneIsUtf8 (const char* text) noexcept
{
    for (auto* p = reinterpret_cast<const uint8*> (text); *p != 0;)
    {
        const auto n = kelvaneUtf8SequenceLength (p);
        if (n == 0)
            return false;
        p += n;
    }
    return true;
}

class StringHolderUtils
{
]=])
    kelvane_juce_edit(strings "juce_String.cpp" [=[
    template <class CharPointer>
    static CharPointerType createFromCharPointer (const CharPointer text)
    {
        if (text.getAddress() == nullptr || text.isEmpty())
            return CharPointerType (emptyString.text);

        auto bytesNeeded = sizeof (CharType) + CharPointerType::getBytesRequiredFor (text);
        auto dest = createUninitialisedBytes (bytesNeeded);
        CharPointerType (dest).writeAll (text);
        return dest;
    }
]=] [=[
    template <class CharPointer>
    static CharPointerType createFromCharPointer (const CharPointer text)
    {
        if (text.getAddress() == nullptr || text.isEmpty())
            return CharPointerType (emptyString.text);

        auto bytesNeeded = sizeof (CharType) + CharPointerType::getBytesRequiredFor (text);
        auto dest = createUninitialisedBytes (bytesNeeded);
        CharPointerType (dest).writeAll (text);
        return dest;
    }

    // Bytes from outside (a directory entry's name, an environment variable):
    // every sequence a String holds as it stands, every other byte as U+FFFD.
    static CharPointerType createFromCharPointer (const CharPointer_UTF8 text)
    {
        if (text.getAddress() == nullptr || text.isEmpty())
            return CharPointerType (emptyString.text);

        auto* bytes = reinterpret_cast<const uint8*> (text.getAddress());
        auto bytesNeeded = sizeof (CharType);

        for (auto* p = bytes; *p != 0;)
        {
            const auto n = kelvaneUtf8SequenceLength (p);
            bytesNeeded += CharPointerType::getBytesRequiredFor (n != 0 ? CharPointer_UTF8 (reinterpret_cast<const char*> (p)).operator*() : (juce_wchar) 0xfffd);
            p += n != 0 ? n : 1;
        }

        auto dest = createUninitialisedBytes (bytesNeeded);
        auto out = dest;
        for (auto* p = bytes; *p != 0;)
        {
            const auto n = kelvaneUtf8SequenceLength (p);
            out.write (n != 0 ? CharPointer_UTF8 (reinterpret_cast<const char*> (p)).operator*() : (juce_wchar) 0xfffd);
            p += n != 0 ? n : 1;
        }
        out.writeNull();
        return dest;
    }
]=])
    kelvane_juce_write("${patched_dir}/text/juce_String.cpp" "${strings}")

    file(READ "${listing_file}" listing)
    kelvane_juce_edit(listing "juce_linux_CommonFile.cpp" [=[
                if (fnmatch (wildcardUTF8, de->d_name, FNM_CASEFOLD) == 0)
                {
]=] [=[
                // A name that is not UTF-8 text cannot be held by a File.
                if (! kelvaneIsUtf8 (de->d_name))
                    continue;

                if (fnmatch (wildcardUTF8, de->d_name, FNM_CASEFOLD) == 0)
                {
]=])
    kelvane_juce_write("${patched_dir}/native/juce_linux_CommonFile.cpp" "${listing}")

    file(READ "${core_unity}" unity)
    foreach(changed IN ITEMS text/juce_String.cpp native/juce_linux_CommonFile.cpp)
        kelvane_juce_edit(unity "juce_core.cpp"
            "#include \"${changed}\""
            "#include \"${patched_dir}/${changed}\"")
    endforeach()
    string(REGEX REPLACE "#include \"([^\"/][^\"]+)\"" "#include \"${core_dir}/\\1\"" unity "${unity}")
    kelvane_juce_write("${patched_dir}/juce_core.cpp" "${unity}")

    kelvane_juce_use_copy(juce_core "juce_core/juce_core.cpp" "${patched_dir}/juce_core.cpp")
endfunction()

kelvane_patch_juce_text_from_bytes()
