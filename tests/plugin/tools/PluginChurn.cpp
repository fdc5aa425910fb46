// kelvane_plugin_churn: a host that loads both plug-in binaries, the LV2 and
// the VST3, into one process (the LV2 with RTLD_GLOBAL, as some hosts load
// plug-ins) and, on a thread of its own that is none of the plug-ins'
// message threads, creates instances of both, feeds them blocks and destroys
// them again, over and over, while each plug-in's own message thread runs
// the instances' timers, notices and pump. Every block carries the host's
// position (LV2: a time:Position; VST3: a process context) and, now and then,
// a parameter change (LV2: patch:Set; VST3: a parameter change), a note, and
// a change of ports (LV2: the ports connected to other buffers, the enabled
// and free-wheeling ports switched; VST3: the processing switched off and on).
// Instances live from no block at all to a few tens of milliseconds, so that
// destruction meets the pump's ticks, the parameter tree's timer and the
// port watch at every stage.
//
//   kelvane_plugin_churn <LV2 bundle folder> <LV2 URI> <VST3 bundle> [cycles]
//
// A cycle is three instances (at random of either format) created, fed and
// destroyed; 200 cycles unless given. One host thread makes every call, as
// the formats ask of a host (an LV2 instance is made and cleaned up while no
// other call runs into the plug-in; the framework counts its users without
// a lock). With KELVANE_CHURN_BUSY=1 one thread per core spins for the whole
// run besides, so every core is busy. The
// seed comes from KELVANE_CHURN_SEED and is printed. Built with a sanitizer
// beside plug-ins built with it, this is the check that an instance can be
// destroyed on a host's thread (scripts/sanitize.sh runs it so). Exit 0 when
// every cycle ran; a fault of the plug-ins ends the process.

#define INIT_CLASS_IID
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#undef INIT_CLASS_IID

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlock = 512;

// The parameters the host changes: the ones the instance listens to itself
// ("previewOn", "midiOut"), the pattern's and the transport's, a sound one.
const char* const changedParameters[] = { "tempo", "playPattern", "midiOut", "previewOn", "cutoff", "incomingMidi", "midiOutStyle" };

/** The song the host plays: 120 quarter notes a minute, 7/8. */
struct Place
{
    std::int64_t frame = 0;
    double quarters() const { return (double) frame / sampleRate * 2.0; }
};

//==============================================================================
// LV2

/** The host's URID map, shared by every instance and thread. */
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto [it, added] = ids.emplace (uri, (LV2_URID) ids.size() + 1);
        return it->second;
    }

    LV2_URID_Map feature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } };

private:
    std::mutex mutex;
    std::unordered_map<std::string, LV2_URID> ids;
};

struct Lv2Plugin
{
    const LV2_Descriptor* descriptor = nullptr;
    std::string bundle;
    std::string uri;
    UridMap urids;
};

class Lv2Instance
{
public:
    Lv2Instance (Lv2Plugin& p) : plugin (p)
    {
        auto& u = plugin.urids;
        maxBlockValue = maxBlock;
        sequenceSizeValue = (std::int32_t) atomBytes;
        options[0] = { LV2_OPTIONS_INSTANCE, 0, u.map (LV2_BUF_SIZE__maxBlockLength), sizeof (std::int32_t), u.map (LV2_ATOM__Int), &maxBlockValue };
        options[1] = { LV2_OPTIONS_INSTANCE, 0, u.map (LV2_BUF_SIZE__sequenceSize), sizeof (std::int32_t), u.map (LV2_ATOM__Int), &sequenceSizeValue };
        options[2] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        mapFeature = { LV2_URID__map, &u.feature };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        handle = plugin.descriptor->instantiate (plugin.descriptor, sampleRate, plugin.bundle.c_str(), features);
        if (handle == nullptr)
        {
            std::fprintf (stderr, "the LV2 did not instantiate\n");
            std::exit (1);
        }
        lv2_atom_forge_init (&forge, &u.feature);
        connect (0);
        plugin.descriptor->activate (handle);
    }

    ~Lv2Instance()
    {
        plugin.descriptor->deactivate (handle);
        plugin.descriptor->cleanup (handle);
    }

    /** One block at `place`, with a parameter change and a note when asked;
        `rewire` connects the ports to the other set of buffers first. */
    void run (const Place& place, int numSamples, const char* parameter, float value, bool note, bool rewire)
    {
        if (rewire)
            connect (1 - buffers);
        auto& u = plugin.urids;
        auto* in = inputs[(size_t) buffers].data();
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (in), atomBytes);
        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);

        // 7/8 at 120 quarter notes a minute: bars of 3.5 quarter notes, the
        // tempo in eighths.
        const auto quarters = place.quarters();
        const auto bar = std::floor (quarters / 3.5);
        lv2_atom_forge_frame_time (&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&forge, &object, 0, u.map (LV2_TIME__Position));
        lv2_atom_forge_key (&forge, u.map (LV2_TIME__frame));
        lv2_atom_forge_long (&forge, place.frame);
        lv2_atom_forge_key (&forge, u.map (LV2_TIME__speed));
        lv2_atom_forge_float (&forge, 1.0f);
        lv2_atom_forge_key (&forge, u.map (LV2_TIME__bar));
        lv2_atom_forge_long (&forge, (std::int64_t) bar);
        lv2_atom_forge_key (&forge, u.map (LV2_TIME__barBeat));
        lv2_atom_forge_float (&forge, (float) ((quarters - bar * 3.5) * 2.0));
        lv2_atom_forge_key (&forge, u.map (LV2_TIME__beatUnit));
        lv2_atom_forge_int (&forge, 8);
        lv2_atom_forge_key (&forge, u.map (LV2_TIME__beatsPerBar));
        lv2_atom_forge_float (&forge, 7.0f);
        lv2_atom_forge_key (&forge, u.map (LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float (&forge, 240.0f);
        lv2_atom_forge_pop (&forge, &object);

        if (parameter != nullptr)
        {
            const auto property = plugin.uri + ":" + parameter;
            lv2_atom_forge_frame_time (&forge, 0);
            LV2_Atom_Forge_Frame set;
            lv2_atom_forge_object (&forge, &set, 0, u.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, u.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, u.map (property.c_str()));
            lv2_atom_forge_key (&forge, u.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &set);
        }
        if (note)
        {
            const std::uint8_t bytes[] = { 0x90, 48, 100 };
            lv2_atom_forge_frame_time (&forge, numSamples / 2);
            lv2_atom_forge_atom (&forge, sizeof (bytes), u.map (LV2_MIDI__MidiEvent));
            lv2_atom_forge_write (&forge, bytes, sizeof (bytes));
        }
        lv2_atom_forge_pop (&forge, &sequence);

        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (outputs[(size_t) buffers].data());
        out->atom.size = (std::uint32_t) (atomBytes - sizeof (LV2_Atom));
        out->atom.type = 0;
        plugin.descriptor->run (handle, (std::uint32_t) numSamples);
    }

    /** A change of the enabled and free-wheeling ports. */
    void switchPorts (bool enabled, bool freeWheeling)
    {
        enabledValue = enabled ? 1.0f : 0.0f;
        freeWheelingValue = freeWheeling ? 1.0f : 0.0f;
    }

private:
    static constexpr std::size_t atomBytes = 16384;

    void connect (int set)
    {
        buffers = set;
        plugin.descriptor->connect_port (handle, 0, inputs[(size_t) set].data());
        plugin.descriptor->connect_port (handle, 1, outputs[(size_t) set].data());
        plugin.descriptor->connect_port (handle, 2, &latencyValue);
        plugin.descriptor->connect_port (handle, 3, &freeWheelingValue);
        plugin.descriptor->connect_port (handle, 4, &enabledValue);
    }

    Lv2Plugin& plugin;
    LV2_Handle handle = nullptr;
    LV2_Atom_Forge forge {};
    std::int32_t maxBlockValue = 0, sequenceSizeValue = 0;
    std::array<LV2_Options_Option, 3> options {};
    LV2_Feature mapFeature {}, optionsFeature {}, boundedFeature {};
    // Two sets of port buffers (8-byte aligned, as atoms must be).
    std::array<std::vector<std::uint64_t>, 2> inputs { std::vector<std::uint64_t> (atomBytes / 8), std::vector<std::uint64_t> (atomBytes / 8) };
    std::array<std::vector<std::uint64_t>, 2> outputs { std::vector<std::uint64_t> (atomBytes / 8), std::vector<std::uint64_t> (atomBytes / 8) };
    int buffers = 0;
    float latencyValue = 0.0f, freeWheelingValue = 0.0f, enabledValue = 1.0f;
};

//==============================================================================
// VST3

using namespace Steinberg;

/** An object of the host that the plug-in only calls: it lives as long as
    the host keeps it, whatever the plug-in counts, and answers no other
    interface. */
template <typename Interface>
class HostObject : public Interface
{
public:
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

/** What the host gives the plug-in as its context: a name, nothing else. */
class HostApplication final : public HostObject<Vst::IHostApplication>
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char text[] = "kelvane_plugin_churn";
        for (size_t i = 0; i < sizeof (text); ++i)
            name[i] = (Vst::TChar) text[i];
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kNotImplemented;
    }
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (iid, FUnknown::iid) || FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid))
        {
            *obj = this;
            return kResultOk;
        }
        return HostObject::queryInterface (iid, obj);
    }
};

/** One parameter's changes in a block: one point. */
class ValueQueue final : public HostObject<Vst::IParamValueQueue>
{
public:
    Vst::ParamID id = 0;
    Vst::ParamValue value = 0.0;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& v) override
    {
        if (index != 0)
            return kResultFalse;
        sampleOffset = 0;
        v = value;
        return kResultOk;
    }
    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }
};

class ParameterChanges final : public HostObject<Vst::IParameterChanges>
{
public:
    bool any = false;
    ValueQueue queue;

    int32 PLUGIN_API getParameterCount() override { return any ? 1 : 0; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override { return any && index == 0 ? &queue : nullptr; }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }
};

class EventList final : public HostObject<Vst::IEventList>
{
public:
    std::vector<Vst::Event> events;

    int32 PLUGIN_API getEventCount() override { return (int32) events.size(); }
    tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= (int32) events.size())
            return kResultFalse;
        e = events[(size_t) index];
        return kResultOk;
    }
    tresult PLUGIN_API addEvent (Vst::Event& e) override
    {
        if (events.size() >= 1024)
            return kResultFalse;
        events.push_back (e);
        return kResultOk;
    }
};

struct Vst3Plugin
{
    IPluginFactory* factory = nullptr;
    TUID componentClass {};
    HostApplication host;
};

template <typename Interface>
Interface* query (FUnknown* object)
{
    void* obj = nullptr;
    if (object == nullptr || object->queryInterface (Interface::iid, &obj) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (obj);
}

class Vst3Instance
{
public:
    explicit Vst3Instance (Vst3Plugin& p) : plugin (p)
    {
        void* obj = nullptr;
        if (plugin.factory->createInstance (plugin.componentClass, Vst::IComponent::iid, &obj) != kResultOk || obj == nullptr)
            fail ("the VST3 component did not come");
        component = static_cast<Vst::IComponent*> (obj);
        if (component->initialize (&plugin.host) != kResultOk)
            fail ("the VST3 component did not initialise");

        TUID controllerClass {};
        if (component->getControllerClassId (controllerClass) == kResultOk
            && plugin.factory->createInstance (controllerClass, Vst::IEditController::iid, &obj) == kResultOk && obj != nullptr)
        {
            controller = static_cast<Vst::IEditController*> (obj);
            if (controller->initialize (&plugin.host) != kResultOk)
                fail ("the VST3 controller did not initialise");
            componentPoint = query<Vst::IConnectionPoint> (component);
            controllerPoint = query<Vst::IConnectionPoint> (controller);
            if (componentPoint != nullptr && controllerPoint != nullptr)
            {
                componentPoint->connect (controllerPoint);
                controllerPoint->connect (componentPoint);
            }
            for (int32 i = 0; i < controller->getParameterCount(); ++i)
            {
                Vst::ParameterInfo info {};
                if (controller->getParameterInfo (i, info) == kResultOk)
                    parameterIds.push_back (info.id);
            }
        }

        processor = query<Vst::IAudioProcessor> (component);
        if (processor == nullptr)
            fail ("the VST3 has no audio processor");
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlock, sampleRate };
        processor->setupProcessing (setup);
        for (auto direction : { Vst::kInput, Vst::kOutput })
            for (int32 i = 0; i < component->getBusCount (Vst::kEvent, direction); ++i)
                component->activateBus (Vst::kEvent, direction, i, true);
        audioOutputs = component->getBusCount (Vst::kAudio, Vst::kOutput);
        channels.assign ((size_t) std::max (1, audioOutputs) * 2, std::vector<float> (maxBlock));
        component->setActive (true);
        processor->setProcessing (true);
    }

    ~Vst3Instance()
    {
        processor->setProcessing (false);
        component->setActive (false);
        if (componentPoint != nullptr && controllerPoint != nullptr)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        if (componentPoint != nullptr)
            componentPoint->release();
        if (controllerPoint != nullptr)
            controllerPoint->release();
        processor->release();
        if (controller != nullptr)
        {
            controller->terminate();
            controller->release();
        }
        component->terminate();
        component->release();
    }

    /** One block at `place`; `parameter` picks one of the instance's
        parameters (its index among them) to change; `rewire` switches the
        processing off and on first. */
    void run (const Place& place, int numSamples, int parameter, double value, bool note, bool rewire)
    {
        if (rewire)
        {
            processor->setProcessing (false);
            processor->setProcessing (true);
        }
        Vst::ProcessContext context {};
        context.state = Vst::ProcessContext::kPlaying | Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kProjectTimeMusicValid
                        | Vst::ProcessContext::kBarPositionValid | Vst::ProcessContext::kTimeSigValid;
        context.sampleRate = sampleRate;
        context.projectTimeSamples = place.frame;
        context.projectTimeMusic = place.quarters();
        context.barPositionMusic = std::floor (place.quarters() / 3.5) * 3.5;
        context.tempo = 120.0;
        context.timeSigNumerator = 7;
        context.timeSigDenominator = 8;

        changes.any = parameter >= 0 && ! parameterIds.empty();
        if (changes.any)
        {
            changes.queue.id = parameterIds[(size_t) parameter % parameterIds.size()];
            changes.queue.value = value;
        }
        inputEvents.events.clear();
        if (note)
        {
            Vst::Event e {};
            e.type = Vst::Event::kNoteOnEvent;
            e.sampleOffset = numSamples / 2;
            e.noteOn.pitch = 48;
            e.noteOn.velocity = 0.8f;
            e.noteOn.noteId = -1;
            inputEvents.events.push_back (e);
        }
        outputEvents.events.clear();

        std::vector<float*> pointers;
        for (auto& c : channels)
            pointers.push_back (c.data());
        Vst::AudioBusBuffers out {};
        out.numChannels = 2;
        out.channelBuffers32 = pointers.data();

        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = numSamples;
        data.numOutputs = audioOutputs > 0 ? 1 : 0;
        data.outputs = audioOutputs > 0 ? &out : nullptr;
        data.inputParameterChanges = &changes;
        data.inputEvents = &inputEvents;
        data.outputEvents = &outputEvents;
        data.processContext = &context;
        processor->process (data);
    }

    std::size_t numParameters() const { return parameterIds.size(); }

private:
    [[noreturn]] static void fail (const char* what)
    {
        std::fprintf (stderr, "%s\n", what);
        std::exit (1);
    }

    Vst3Plugin& plugin;
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    std::vector<Vst::ParamID> parameterIds;
    int32 audioOutputs = 0;
    std::vector<std::vector<float>> channels;
    ParameterChanges changes;
    EventList inputEvents, outputEvents;
};

//==============================================================================

void* open (const std::string& path, int flags)
{
    void* handle = dlopen (path.c_str(), flags);
    if (handle == nullptr)
    {
        std::fprintf (stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        std::exit (1);
    }
    return handle;
}

/** One instance of either format. */
struct Instance
{
    std::unique_ptr<Lv2Instance> lv2;
    std::unique_ptr<Vst3Instance> vst3;
};

/** The host thread's cycles. */
void hostCycles (Lv2Plugin& lv2, Vst3Plugin& vst3, unsigned seed, int cycles, std::atomic<int>& done, double& longestDestructionMs)
{
    std::mt19937 random (seed);
    const auto uniform = [&random] (int lo, int hi)
    { return std::uniform_int_distribution<int> (lo, hi) (random); };

    for (int cycle = 0; cycle < cycles; ++cycle)
    {
        std::vector<Instance> instances (3);
        for (auto& i : instances)
        {
            if (uniform (0, 1) == 0)
                i.lv2 = std::make_unique<Lv2Instance> (lv2);
            else
                i.vst3 = std::make_unique<Vst3Instance> (vst3);
        }

        // From no block at all to about 60 ms of them, a block every
        // millisecond or so, so that the instances' message thread runs
        // their pump and timers meanwhile.
        Place place { (std::int64_t) uniform (0, 48000 * 60) };
        const int blocks = uniform (0, 3) == 0 ? 0 : uniform (1, 60);
        for (int b = 0; b < blocks; ++b)
        {
            const int n = uniform (1, maxBlock);
            for (auto& i : instances)
            {
                const bool change = uniform (0, 3) == 0;
                const bool note = uniform (0, 7) == 0;
                const bool rewire = uniform (0, 9) == 0;
                if (i.lv2 != nullptr)
                {
                    if (rewire)
                        i.lv2->switchPorts (uniform (0, 4) != 0, uniform (0, 4) == 0);
                    const auto* parameter = change ? changedParameters[uniform (0, (int) std::size (changedParameters) - 1)] : nullptr;
                    i.lv2->run (place, n, parameter, (float) std::uniform_real_distribution<double> (0.0, 1.0) (random), note, rewire);
                }
                else
                {
                    i.vst3->run (place, n, change ? uniform (0, 1000) : -1, std::uniform_real_distribution<double> (0.0, 1.0) (random), note, rewire);
                }
            }
            place.frame += uniform (0, 9) == 0 ? uniform (-48000, 48000) : n; // now and then a jump
            place.frame = std::max<std::int64_t> (0, place.frame);
            std::this_thread::sleep_for (std::chrono::microseconds (uniform (0, 1500)));
        }

        // Destroyed in a random order, on this thread. The longest
        // destruction shows whether an instance went without its message
        // thread held (which it waits for at most 2 s).
        std::shuffle (instances.begin(), instances.end(), random);
        while (! instances.empty())
        {
            const auto before = std::chrono::steady_clock::now();
            instances.pop_back();
            longestDestructionMs = std::max (longestDestructionMs,
                                             std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - before).count());
        }
        done.fetch_add (1);
    }
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf (stderr, "usage: %s <LV2 bundle folder> <LV2 URI> <VST3 bundle> [cycles]\n", argv[0]);
        return 2;
    }
    const std::string lv2Bundle = std::string (argv[1]) + "/";
    const std::string lv2Uri = argv[2];
    const std::string vst3Bundle = argv[3];
    const int cycles = argc > 4 ? std::max (1, std::atoi (argv[4])) : 200;
    unsigned seed = 20260615u;
    if (const char* text = std::getenv ("KELVANE_CHURN_SEED"))
        seed = (unsigned) std::strtoul (text, nullptr, 10);
    std::printf ("KELVANE_CHURN_SEED=%u\n", seed);
    std::fflush (stdout);

    // Both binaries in one process, the LV2 first and global.
    Lv2Plugin lv2;
    lv2.bundle = lv2Bundle;
    lv2.uri = lv2Uri;
    auto* lv2Library = open (lv2Bundle + "libKelvane MIDI.so", RTLD_NOW | RTLD_GLOBAL);
    const auto lv2Entry = reinterpret_cast<LV2_Descriptor_Function> (dlsym (lv2Library, "lv2_descriptor"));
    for (std::uint32_t i = 0; lv2Entry != nullptr && lv2.descriptor == nullptr; ++i)
    {
        const auto* d = lv2Entry (i);
        if (d == nullptr)
            break;
        if (lv2Uri == d->URI)
            lv2.descriptor = d;
    }
    if (lv2.descriptor == nullptr)
    {
        std::fprintf (stderr, "the LV2 binary does not describe %s\n", lv2Uri.c_str());
        return 1;
    }

    Vst3Plugin vst3;
    auto* vst3Library = open (vst3Bundle + "/Contents/x86_64-linux/Kelvane MIDI.so", RTLD_NOW | RTLD_LOCAL);
    using ModuleEntry = bool (*) (void*);
    using ModuleExit = bool (*)();
    using Factory = IPluginFactory* (*) ();
    const auto entry = reinterpret_cast<ModuleEntry> (dlsym (vst3Library, "ModuleEntry"));
    const auto moduleExit = reinterpret_cast<ModuleExit> (dlsym (vst3Library, "ModuleExit"));
    const auto getFactory = reinterpret_cast<Factory> (dlsym (vst3Library, "GetPluginFactory"));
    if (entry == nullptr || moduleExit == nullptr || getFactory == nullptr || ! entry (vst3Library) || (vst3.factory = getFactory()) == nullptr)
    {
        std::fprintf (stderr, "the VST3 binary gives no factory\n");
        return 1;
    }
    bool found = false;
    for (int32 i = 0; i < vst3.factory->countClasses() && ! found; ++i)
    {
        PClassInfo info;
        if (vst3.factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (vst3.componentClass, info.cid, sizeof (TUID));
            found = true;
        }
    }
    if (! found)
    {
        std::fprintf (stderr, "the VST3 factory has no audio module\n");
        return 1;
    }

    // Every core busy, when asked.
    std::atomic<bool> running { true };
    std::vector<std::thread> busy;
    if (const char* text = std::getenv ("KELVANE_CHURN_BUSY"); text != nullptr && std::strcmp (text, "1") == 0)
        for (unsigned i = 0; i < std::max (1u, std::thread::hardware_concurrency()); ++i)
            busy.emplace_back ([&running]
                               {
                                   volatile std::uint64_t spin = 0;
                                   while (running.load (std::memory_order_relaxed))
                                       spin = spin + 1;
                               });

    // The host's thread: none of the plug-ins' message threads (nor the
    // process's first thread).
    std::atomic<int> done { 0 };
    const auto started = std::chrono::steady_clock::now();
    double longestDestructionMs = 0.0;
    std::thread host ([&] { hostCycles (lv2, vst3, seed, cycles, done, longestDestructionMs); });
    host.join();
    running.store (false);
    for (auto& b : busy)
        b.join();

    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    std::printf ("%d cycles of 3 instances on a host thread%s: created, fed and destroyed in %.1f s; the longest destruction %.1f ms\n",
                 done.load(), busy.empty() ? "" : ", every core busy", seconds, longestDestructionMs);
    vst3.factory->release();
    moduleExit();
    return done.load() == cycles ? 0 : 1;
}
