# The whole agent's tests for Windows, cross-built with mingw-w64 and run under Wine: the collect client over
# Schannel, the worker, the window on the windows platform plug-in, the credential store through Wine's credential
# manager and the settings file beside the program. The local collect service is a Linux program of the native
# development build (ALEMBRA_HOST_BUILD): tools/service_broker.py runs each test program and starts services for it.
# The kit has no QtTest, so the window's Windows test is a GoogleTest program driving the real widgets.
set(host_certs "${ALEMBRA_HOST_BUILD}/certs")
set(host_service "${ALEMBRA_HOST_BUILD}/tools/collect_service")
if(NOT EXISTS "${host_service}")
    message(WARNING "No local collect service at ${host_service}: build the dev preset first, or these tests fail.")
endif()

# The same interface as the native local_service_process, served by the broker. Wine shows the Unix root as Z:.
add_library(local_service_process STATIC "${PROJECT_SOURCE_DIR}/tools/local_service_windows.cpp"
    "${PROJECT_SOURCE_DIR}/tools/local_service_common.cpp")
target_include_directories(local_service_process PUBLIC "${PROJECT_SOURCE_DIR}")
target_link_libraries(local_service_process PUBLIC nlohmann_json::nlohmann_json CURL::libcurl ws2_32)
target_compile_definitions(local_service_process PUBLIC
    TEST_CA_PEM="Z:${host_certs}/test-ca.pem"
    TEST_OTHER_CA_PEM="Z:${host_certs}/other-ca.pem")

add_library(network_test_main STATIC support/network_test_main.cpp)
target_link_libraries(network_test_main PUBLIC collect GTest::gtest)

set(broker /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tools/service_broker.py" "${host_service}" "${host_certs}")
# alembra_wine_test(NAME SOURCE LIBRARIES libs...): a GoogleTest program run under Wine beside the broker.
function(alembra_wine_test name source)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "LIBRARIES")
    add_executable(${name} ${source} ${arg_UNPARSED_ARGUMENTS})
    target_include_directories(${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} local_service_process GTest::gtest)
    add_test(NAME ${name} COMMAND ${broker} ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${name}>)
endfunction()

alembra_wine_test(collect_client_test collect/collect_client_test.cpp LIBRARIES collect network_test_main)
alembra_wine_test(journal_watcher_test worker/journal_watcher_test.cpp LIBRARIES worker network_test_main)
# Windows' own proxy settings in this prefix's registry, and the project's test proxy on 127.0.0.1.
alembra_wine_test(windows_proxy_test collect/windows_proxy_test.cpp support/connect_proxy.cpp
    LIBRARIES collect network_test_main ws2_32)
alembra_wine_test(system_proxy_run_test worker/system_proxy_run_test.cpp support/connect_proxy.cpp
    LIBRARIES worker network_test_main ws2_32)
alembra_wine_test(exactly_once_test worker/exactly_once_test.cpp LIBRARIES worker network_test_main)
# Left out under Wine: that case's last check (the queue count is the last report) holds only when "dopo" is read
# while the queue still drains, which Wine's slower start of the restarted service often turns around; its delivery
# checks are those of the other cases, which run here.
set_property(TEST exactly_once_test APPEND PROPERTY ENVIRONMENT
    "GTEST_FILTER=-ExactlyOnce.GatheringsThatCertainlyDidNotArriveAreSentAgainInOrder")

# The window needs a display (scripts/test-windows starts Xvfb); the credential store is this build's Wine prefix's.
set(CMAKE_AUTOMOC ON)
alembra_wine_test(windows_agent_test app/windows_agent_test.cpp LIBRARIES app advapi32)
# Qt's Italian texts beside it, as in the ZIP: Debian's (qt6-translations-l10n), the kit has none.
configure_file(/usr/share/qt6/translations/qtbase_it.qm "${CMAKE_CURRENT_BINARY_DIR}/translations/qtbase_it.qm" COPYONLY)
# With Qt's GDI font engine, as the program chooses under Wine (src/app/main.cpp): Wine's DirectWrite makes Qt 6.8's
# font fallback crash on the emoji of SettingsFile's folder name.
set_property(TEST windows_agent_test APPEND PROPERTY ENVIRONMENT "QT_QPA_PLATFORM=windows:fontengine=gdi")
# About 6 s: a stop is told after 90 s rather than 300.
set_tests_properties(windows_agent_test PROPERTIES TIMEOUT 90)

# For the player's run (tests/smoke/windows_player_run.py): whether the token reached the credential store.
add_executable(credential_probe app/credential_probe.cpp)
# Linked statically: the ZIP's test runs it with no DLL of the kit in reach.
target_link_options(credential_probe PRIVATE -municode -static)
target_link_libraries(credential_probe PRIVATE advapi32)

# The player's run: the real program under Wine on the stage's display, with the local service on the build's port.
add_test(NAME windows_player_run COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/smoke/windows_player_run.py"
    $<TARGET_FILE:alembra-agent> $<TARGET_FILE:credential_probe> "${host_service}" "${host_certs}"
    ${CMAKE_CROSSCOMPILING_EMULATOR} "${CMAKE_BINARY_DIR}/wine-prefix-player")
set_tests_properties(windows_player_run PROPERTIES RESOURCE_LOCK port_8453)

# A screen reader's first question: the window's element, from Qt's UI Automation bridge (what Wine cannot answer
# below it: tests/smoke/windows_uia_run.py). The probe is linked statically: the ZIP's test and the forge's Windows
# runner start it with no DLL of the kit in reach.
add_executable(uia_probe app/uia_probe.cpp)
target_link_options(uia_probe PRIVATE -municode -static)
target_link_libraries(uia_probe PRIVATE ole32 oleaut32)
add_test(NAME windows_uia_test COMMAND /usr/bin/python3 "${PROJECT_SOURCE_DIR}/tests/smoke/windows_uia_run.py"
    $<TARGET_FILE:alembra-agent> $<TARGET_FILE:uia_probe> ${CMAKE_CROSSCOMPILING_EMULATOR}
    "${CMAKE_BINARY_DIR}/wine-prefix-uia")
