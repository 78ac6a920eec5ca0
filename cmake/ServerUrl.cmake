# The server address and the trusted CA bundle are compiled into the program; refuse values that cannot work.
function(alembra_check_server_url url)
    if(NOT url MATCHES "^https://[^/?#\"\\\\ \t]+$")
        message(FATAL_ERROR
            "SERVER_URL must be an https origin such as https://collect.example.org or https://localhost:8443, "
            "starting with https:// and without a trailing slash, path, spaces or quotes; got '${url}'.")
    endif()
endfunction()

function(alembra_check_ca_bundle path)
    if(path MATCHES "[\"\\\\]")
        message(FATAL_ERROR "CA_BUNDLE must be a plain file path without quotes or backslashes; got '${path}'.")
    endif()
endfunction()
