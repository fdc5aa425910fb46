# The two deliverables are thin shells around the ui and processor layers: the
# standalone application "Kelvane" and the MIDI-effect plug-in "Kelvane MIDI"
# (LV2 and VST3 here; the Audio Unit glue is Apple-only).

set(KELVANE_COMPANY "Orvenel")
set(KELVANE_MANUFACTURER_CODE "Orvn")
set(KELVANE_WEBSITE "https://orvenel.example/kelvane")
set(KELVANE_LV2_URI "https://orvenel.example/plugins/kelvane-midi")

juce_add_plugin(KelvaneApp
    PRODUCT_NAME "Kelvane"
    COMPANY_NAME "${KELVANE_COMPANY}"
    COMPANY_WEBSITE "${KELVANE_WEBSITE}"
    BUNDLE_ID "com.orvenel.kelvane"
    PLUGIN_MANUFACTURER_CODE "${KELVANE_MANUFACTURER_CODE}"
    PLUGIN_CODE "Klvn"
    FORMATS Standalone
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_sources(KelvaneApp PRIVATE app/AppEntry.cpp app/StandaloneApp.cpp)
# The application object is the program's own (app/StandaloneApp.cpp).
target_compile_definitions(KelvaneApp PUBLIC JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
target_link_libraries(KelvaneApp
    PUBLIC kelvane_juce
    PRIVATE kelvane_ui kelvane_warnings juce::juce_recommended_config_flags)

juce_add_plugin(KelvaneMidi
    PRODUCT_NAME "Kelvane MIDI"
    COMPANY_NAME "${KELVANE_COMPANY}"
    COMPANY_WEBSITE "${KELVANE_WEBSITE}"
    BUNDLE_ID "com.orvenel.kelvane.midi"
    PLUGIN_MANUFACTURER_CODE "${KELVANE_MANUFACTURER_CODE}"
    PLUGIN_CODE "Kmid"
    FORMATS LV2 VST3
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT TRUE
    IS_MIDI_EFFECT TRUE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx
    LV2URI "${KELVANE_LV2_URI}"
    COPY_PLUGIN_AFTER_BUILD FALSE)

# Debian's JUCE 7.0.5 ignores LV2URI and writes a relative URI that hosts
# cannot load; give the wrapper the absolute one.
target_compile_definitions(KelvaneMidi PUBLIC
    JucePlugin_LV2URI="${KELVANE_LV2_URI}"
    JUCE_VST3_CAN_REPLACE_VST2=0
    KELVANE_PLUGIN_BUILD=1)

target_sources(KelvaneMidi PRIVATE plugin/PluginEntry.cpp)
target_link_libraries(KelvaneMidi
    PUBLIC kelvane_juce
    PRIVATE kelvane_ui kelvane_warnings juce::juce_recommended_config_flags)

# The LV2 wrapper includes JUCE's plug-in message thread from the include
# path: the changed header (cmake/KelvaneJucePatches.cmake) comes first.
if(KELVANE_JUCE_PLUGIN_INCLUDE)
    target_include_directories(KelvaneMidi_LV2 BEFORE PRIVATE "${KELVANE_JUCE_PLUGIN_INCLUDE}")
endif()

# Each format's binary exports the functions its hosts look up by name and
# nothing else (the libraries' own symbols are hidden, kelvane_hide_symbols;
# the list also keeps what static libraries bring from being re-exported).
# LV2: hosts (lilv, and JUCE's helper that writes the bundle's description
# while building) call lv2_descriptor, UI hosts (suil) lv2ui_descriptor. VST3
# on Linux: hosts call ModuleEntry after loading the module, then
# GetPluginFactory, and ModuleExit before unloading it.
# tests/plugin/exports_only_entry_points.sh checks the built binaries.
set(KELVANE_LV2_ENTRY_POINTS lv2_descriptor lv2ui_descriptor)
set(KELVANE_VST3_ENTRY_POINTS GetPluginFactory ModuleEntry ModuleExit)
kelvane_export_only(KelvaneMidi_LV2 ${KELVANE_LV2_ENTRY_POINTS})
kelvane_export_only(KelvaneMidi_VST3 ${KELVANE_VST3_ENTRY_POINTS})

if(KELVANE_ASSERTIONS)
    kelvane_strip_ndebug(KelvaneApp)
    kelvane_strip_ndebug(KelvaneMidi)
endif()
