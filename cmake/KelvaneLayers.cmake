# One static library per layer (core -> state -> engine -> processor -> ui),
# each depending one way on the layer below, linked alike by the app, the
# plug-in and the tests.

add_library(kelvane_warnings INTERFACE)
target_link_libraries(kelvane_warnings INTERFACE juce::juce_recommended_warning_flags)
target_compile_options(kelvane_warnings INTERFACE
    $<$<CXX_COMPILER_ID:GNU>:-Wno-redundant-decls>
    $<$<BOOL:${KELVANE_WERROR}>:-Werror>)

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
    target_include_directories(kelvane_${name} PUBLIC "${CMAKE_SOURCE_DIR}")
    target_link_libraries(kelvane_${name}
        PUBLIC kelvane_juce ${ARGN}
        PRIVATE kelvane_warnings juce::juce_recommended_config_flags)
endfunction()
