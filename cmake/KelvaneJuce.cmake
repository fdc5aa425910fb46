# JUCE's modules are interface targets: every target that links one compiles
# its sources again. Kelvane gathers the modules it needs into one static
# library compiled once; the layers, the tests, the app and the plug-in all
# link it and get the module include folders and definitions from it.

set(KELVANE_JUCE_MODULES
    juce_core
    juce_events
    juce_data_structures
    juce_graphics
    juce_gui_basics
    juce_audio_basics
    juce_audio_devices
    juce_audio_formats
    juce_audio_processors
    juce_audio_utils
    juce_dsp)

set(KELVANE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# JUCE adds NDEBUG to every non-Debug build through its modules' interface
# definitions. Kelvane keeps assertions on in Release (tests run that way), and
# every translation unit must agree on JUCE_DEBUG because it changes class
# layouts, so the flag is taken out of every JUCE target alike.
function(kelvane_strip_ndebug target)
    get_target_property(defs ${target} INTERFACE_COMPILE_DEFINITIONS)
    if(defs)
        list(TRANSFORM defs REPLACE "\\$<IF:\\$<CONFIG:DEBUG>,DEBUG=1 _DEBUG=1,NDEBUG=1 _NDEBUG=1>" "")
        list(FILTER defs EXCLUDE REGEX "^$")
        set_target_properties(${target} PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${defs}")
    endif()
endfunction()

if(KELVANE_ASSERTIONS)
    foreach(module IN LISTS KELVANE_JUCE_MODULES ITEMS
            juce_audio_plugin_client_utils
            juce_audio_plugin_client_Standalone
            juce_audio_plugin_client_VST3
            juce_audio_plugin_client_LV2)
        if(TARGET ${module})
            kelvane_strip_ndebug(${module})
        endif()
    endforeach()
    string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
    string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")
    string(REPLACE "-DNDEBUG" "" CMAKE_CXX_FLAGS_RELWITHDEBINFO "${CMAKE_CXX_FLAGS_RELWITHDEBINFO}")
    string(REPLACE "-DNDEBUG" "" CMAKE_C_FLAGS_RELWITHDEBINFO "${CMAKE_C_FLAGS_RELWITHDEBINFO}")
endif()

# The GUI module's window painting and tooltip polling, changed so that a
# window at rest wakes nothing, and the LV2 wrapper, changed to hand on the
# host's bar and beat (cmake/KelvaneJucePatches.cmake says how).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    include(${CMAKE_CURRENT_LIST_DIR}/KelvaneJucePatches.cmake)
endif()

# Every library the plug-in links keeps its symbols to itself. A host loads
# other plug-ins built on JUCE (another version, or this plug-in's other
# format) into the same process: with the symbols visible, the dynamic linker
# binds one binary's calls to the other's copy of a function, which then works
# on data laid out by, and statics kept in, the other binary (saving a session
# with both formats crashed in juce::String's copy constructor). Only the
# entry points a host looks up are exported (cmake/KelvaneDeliverables.cmake);
# the application and the test programs link the same libraries statically,
# which visibility does not change.
function(kelvane_hide_symbols target)
    set_target_properties(${target} PROPERTIES
        C_VISIBILITY_PRESET hidden
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A module (a plug-in binary) exports the functions named and nothing else,
# whatever the libraries it links would export (a linker version script; ELF
# platforms only).
function(kelvane_export_only target)
    if(APPLE OR WIN32)
        return()
    endif()
    list(JOIN ARGN "; " exported)
    set(script "${CMAKE_CURRENT_BINARY_DIR}/${target}.exports")
    file(CONFIGURE OUTPUT "${script}" CONTENT "{\n  global: ${exported};\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE "LINKER:--version-script=${script}")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()

add_library(kelvane_juce STATIC)
kelvane_hide_symbols(kelvane_juce)

foreach(module IN LISTS KELVANE_JUCE_MODULES)
    target_link_libraries(kelvane_juce PRIVATE juce::${module})
endforeach()

target_link_libraries(kelvane_juce PRIVATE juce::juce_recommended_config_flags)

# Debian's JUCE decodes images with the system's libpng and libjpeg.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(kelvane_juce PUBLIC juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()
target_compile_definitions(kelvane_juce PUBLIC ${KELVANE_JUCE_DEFINITIONS})

# Pass on what the modules give their users, without compiling them again.
target_include_directories(kelvane_juce INTERFACE
    $<TARGET_PROPERTY:kelvane_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(kelvane_juce INTERFACE
    $<TARGET_PROPERTY:kelvane_juce,COMPILE_DEFINITIONS>)
set_target_properties(kelvane_juce PROPERTIES UNITY_BUILD OFF)
