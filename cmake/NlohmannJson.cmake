# nlohmann/json is header-only. A native build finds its CMake package; the mingw-w64 cross build may not look into
# the host's /usr (that would hand Linux headers to the Windows compiler), so it gets a folder of its own in the
# build tree that holds nothing but a link to the host's nlohmann headers.
find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND)
    set(ALEMBRA_HOST_NLOHMANN_DIR "/usr/include/nlohmann" CACHE PATH
        "The host's nlohmann headers, used where no nlohmann_json CMake package is found (cross builds)")
    if(NOT EXISTS "${ALEMBRA_HOST_NLOHMANN_DIR}/json.hpp")
        message(FATAL_ERROR "nlohmann/json not found: install nlohmann-json3-dev (Debian) or set "
            "ALEMBRA_HOST_NLOHMANN_DIR to the folder holding json.hpp.")
    endif()
    set(headers "${CMAKE_BINARY_DIR}/host-headers")
    file(MAKE_DIRECTORY "${headers}")
    file(CREATE_LINK "${ALEMBRA_HOST_NLOHMANN_DIR}" "${headers}/nlohmann" SYMBOLIC)
    add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED GLOBAL)
    target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${headers}")
endif()
