# The portable folder of a mingw-w64 cross build against the Windows kit (WIN_KIT_PREFIX, WIN_KIT_RUNTIME_DIR from
# the kit's toolchain file). There is no windeployqt off Windows: the program's DLLs (Qt, libcurl, QtKeychain, the
# mingw-w64 runtime) are resolved with file(GET_RUNTIME_DEPENDENCIES) in the kit's bin/, Windows' own DLLs are left
# out by name, and the platform and style plug-ins are copied beside the program with a qt.conf that finds them.

# alembra_windows_system_dll_regexes(VAR): regular expressions matching the DLLs that Windows itself provides,
# whatever their case in an import table, for the agent, Qt's DLLs and plug-ins, libcurl and QtKeychain.
function(alembra_windows_system_dll_regexes out)
    set(names
        advapi32 bcrypt comctl32 comdlg32 crypt32 d2d1 d3d11 d3d12 d3d9 dwmapi dwrite dxgi gdi32 imm32 iphlpapi
        kernel32 mpr msvcrt netapi32 normaliz ntdll ole32 oleaut32 rpcrt4 secur32 setupapi shell32 shcore shlwapi
        ucrtbase user32 userenv uxtheme version winhttp winmm winspool wldap32 ws2_32 wtsapi32 authz dnsapi)
    set(regexes "")
    foreach(name ${names})
        set(regex "")
        string(LENGTH "${name}" length)
        math(EXPR last "${length} - 1")
        foreach(i RANGE ${last})
            string(SUBSTRING "${name}" ${i} 1 c)
            string(TOUPPER "${c}" upper)
            if(c STREQUAL upper)
                string(APPEND regex "${c}")
            else()
                string(APPEND regex "[${c}${upper}]")
            endif()
        endforeach()
        list(APPEND regexes "^${regex}[.][dD][lL][lL]$")
    endforeach()
    set(${out} "${regexes}" PARENT_SCOPE)
endfunction()

# alembra_deploy_from_kit(TARGET): install rules for TARGET and everything it needs at run time into ".".
function(alembra_deploy_from_kit target)
    alembra_windows_system_dll_regexes(system_dlls)
    # GET_RUNTIME_DEPENDENCIES looks a PE import up by its lower-case name: on a case-sensitive file system the
    # kit's Qt6Core.dll is found through a lower-case link to it, and installed under its own name.
    set(links "${CMAKE_BINARY_DIR}/win-kit-dlls")
    file(MAKE_DIRECTORY "${links}")
    file(GLOB dlls "${WIN_KIT_RUNTIME_DIR}/*.dll")
    foreach(dll ${dlls})
        get_filename_component(name "${dll}" NAME)
        string(TOLOWER "${name}" lower)
        file(CREATE_LINK "${dll}" "${links}/${lower}" SYMBOLIC)
    endforeach()
    set(plugins "\"${WIN_KIT_PREFIX}/plugins/platforms/qwindows.dll\" \"${WIN_KIT_PREFIX}/plugins/styles/qmodernwindowsstyle.dll\"")

    install(TARGETS ${target} RUNTIME DESTINATION .)
    install(FILES "${WIN_KIT_PREFIX}/plugins/platforms/qwindows.dll" DESTINATION platforms)
    install(FILES "${WIN_KIT_PREFIX}/plugins/styles/qmodernwindowsstyle.dll" DESTINATION styles)
    install(FILES "${PROJECT_SOURCE_DIR}/packaging/qt.conf" DESTINATION .)
    install(CODE "
        file(GET_RUNTIME_DEPENDENCIES
            EXECUTABLES \"$<TARGET_FILE:${target}>\"
            MODULES ${plugins}
            DIRECTORIES \"${links}\"
            PRE_EXCLUDE_REGEXES \"^api-ms-\" \"^ext-ms-\" ${system_dlls}
            RESOLVED_DEPENDENCIES_VAR found
            UNRESOLVED_DEPENDENCIES_VAR missing)
        if(missing)
            message(FATAL_ERROR \"Not in the kit's bin/ nor known as Windows' own: \${missing}\")
        endif()
        foreach(dll \${found})
            file(REAL_PATH \"\${dll}\" real)
            file(INSTALL \"\${real}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
        endforeach()
    ")
endfunction()
