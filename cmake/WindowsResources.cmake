# alembra_windows_resources(TARGET): gives a Windows program the agent's icon, version resource and application
# manifest (per-monitor DPI awareness v2, UTF-8 as its ANSI code page, long paths).
function(alembra_windows_resources target)
    set(packaging "${PROJECT_SOURCE_DIR}/packaging")
    set(ALEMBRA_ICON_ICO "${packaging}/icons/alembra-agent.ico")
    set(ALEMBRA_MANIFEST "${PROJECT_BINARY_DIR}/packaging/alembra-agent.manifest")
    configure_file("${packaging}/alembra-agent.manifest.in" "${ALEMBRA_MANIFEST}" @ONLY)
    set(rc "${PROJECT_BINARY_DIR}/packaging/alembra-agent.rc")
    configure_file("${packaging}/alembra-agent.rc.in" "${rc}" @ONLY)
    target_sources(${target} PRIVATE "${rc}")
    if(MSVC)
        # The linker embeds the manifest, merged with its own; ours already says how to run (asInvoker).
        target_sources(${target} PRIVATE "${ALEMBRA_MANIFEST}")
        target_link_options(${target} PRIVATE /MANIFESTUAC:NO)
    else()
        set_property(SOURCE "${rc}" TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS
            ALEMBRA_EMBED_MANIFEST)
    endif()
    set_property(SOURCE "${rc}" TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
        "${ALEMBRA_ICON_ICO}" "${ALEMBRA_MANIFEST}")
endfunction()
