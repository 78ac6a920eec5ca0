# cpp-httplib, for the local collect service: its CMake package where one is installed (vcpkg), pkg-config
# otherwise (Debian ships only a .pc file). Either way the target is cpp_httplib.
find_package(httplib CONFIG QUIET)
if(httplib_FOUND)
    add_library(cpp_httplib INTERFACE IMPORTED GLOBAL)
    target_link_libraries(cpp_httplib INTERFACE httplib::httplib)
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET GLOBAL cpp-httplib)
    add_library(cpp_httplib INTERFACE IMPORTED GLOBAL)
    target_link_libraries(cpp_httplib INTERFACE PkgConfig::HTTPLIB)
endif()
