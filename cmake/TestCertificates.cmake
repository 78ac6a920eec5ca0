# A throw-away certificate authority and a localhost certificate for the local collect service. They are made
# in the build tree at build time so that no private key is ever committed.
find_program(OPENSSL_EXECUTABLE openssl REQUIRED)
set(TEST_CERT_DIR "${CMAKE_BINARY_DIR}/certs")
set(TEST_CA_PEM "${TEST_CERT_DIR}/test-ca.pem")
set(TEST_SERVER_CERT "${TEST_CERT_DIR}/localhost.pem")
set(TEST_SERVER_KEY "${TEST_CERT_DIR}/localhost.key")
set(TEST_OTHER_CA_PEM "${TEST_CERT_DIR}/other-ca.pem")

add_custom_command(
    OUTPUT "${TEST_CA_PEM}" "${TEST_SERVER_CERT}" "${TEST_SERVER_KEY}" "${TEST_OTHER_CA_PEM}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${TEST_CERT_DIR}"
    COMMAND sh "${CMAKE_SOURCE_DIR}/cmake/make-test-certs.sh" "${OPENSSL_EXECUTABLE}" "${TEST_CERT_DIR}"
    DEPENDS "${CMAKE_SOURCE_DIR}/cmake/make-test-certs.sh"
    COMMENT "Generating the local collect service's test certificates"
    VERBATIM)
add_custom_target(test_certificates ALL
    DEPENDS "${TEST_CA_PEM}" "${TEST_SERVER_CERT}" "${TEST_SERVER_KEY}" "${TEST_OTHER_CA_PEM}")
