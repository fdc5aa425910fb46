# One static library per layer (core -> state -> engine -> processor -> ui),
# each depending one way on the layer below, linked alike by the app, the
# plug-in and the tests.

add_library(kelvane_warnings INTERFACE)
target_link_libraries(kelvane_warnings INTERFACE juce::juce_recommended_warning_flags)
target_compile_options(kelvane_warnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU>:-Wno-redundant-decls>
    $<$<BOOL:${KELVANE_WERROR}>:-Werror>)

# Precompiled JUCE headers: every source includes some of the module headers,
# and parsing them again for each of several hundred files is most of the
# build. Each layer gets the modules it may use, so that a lower layer does not
# see the headers of a higher one.
set(KELVANE_PCH_core
    <juce_core/juce_core.h> <juce_events/juce_events.h>
    <juce_data_structures/juce_data_structures.h> <juce_audio_basics/juce_audio_basics.h>
    <juce_audio_devices/juce_audio_devices.h>)
set(KELVANE_PCH_state ${KELVANE_PCH_core})
set(KELVANE_PCH_engine ${KELVANE_PCH_core} <juce_audio_processors/juce_audio_processors.h> <juce_dsp/juce_dsp.h>)
set(KELVANE_PCH_processor ${KELVANE_PCH_engine})
set(KELVANE_PCH_ui ${KELVANE_PCH_engine} <juce_gui_basics/juce_gui_basics.h>)

option(KELVANE_PCH "Precompile the JUCE headers" ON)

function(kelvane_precompile target level)
    if(KELVANE_PCH)
        target_precompile_headers(${target} PRIVATE ${KELVANE_PCH_${level}})
    endif()
endfunction()

function(kelvane_layer name folder)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
        "${CMAKE_SOURCE_DIR}/${folder}/*.cpp"
        "${CMAKE_SOURCE_DIR}/${folder}/*.h")
    if(NOT sources)
        set(stub "${CMAKE_BINARY_DIR}/layer_${name}_empty.cpp")
        file(WRITE "${stub}" "// ${name} has no sources yet\n")
        set(sources "${stub}")
    endif()
    add_library(kelvane_${name} STATIC ${sources})
    kelvane_hide_symbols(kelvane_${name})
    target_include_directories(kelvane_${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(kelvane_${name}
        PUBLIC kelvane_juce ${ARGN}
        PRIVATE kelvane_warnings juce::juce_recommended_config_flags)
    kelvane_precompile(kelvane_${name} ${name})
endfunction()
