# The Windows release (included by the top-level list in a Windows build): `cmake --build . --target release`
# makes release/Ferolux-<version>.zip and release/Ferolux-<version>-setup.exe from the built Ferolux.exe and
# the toolchain folder. The version is the project's. A vendor builds its own, ready to run, with
# -DFEROLUX_VENDOR_INI=<its ferolux.ini>, and signs it with -DFEROLUX_SIGN_PKCS12=<its code-signing certificate>,
# -DFEROLUX_SIGN_PASSWORD_FILE=<a file with the password> (or FEROLUX_SIGN_PASSWORD in the environment) and
# -DFEROLUX_SIGN_TIMESTAMP_URL=<an RFC 3161 time-stamp server>.
if(NOT WIN64_ROOT)
    return() # a Windows build without the win64 toolchain folder has nothing to take the DLLs from
endif()
set(FEROLUX_VENDOR_INI "" CACHE FILEPATH "A vendor's ferolux.ini to put into the installer and the zip")
set(FEROLUX_SIGN_PKCS12 "" CACHE FILEPATH "The vendor's code-signing certificate with its key (PKCS#12)")
set(FEROLUX_SIGN_PASSWORD_FILE "" CACHE FILEPATH "A file holding the certificate's password")
set(FEROLUX_SIGN_TIMESTAMP_URL "" CACHE STRING "An RFC 3161 time-stamp server for the signatures (optional)")

# The vendor's file is checked here, before anything is built, against the keys and ranges the program applies;
# an edit of it configures (and checks) again at the next build.
if(FEROLUX_VENDOR_INI)
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tools/release/vendor-ini.sh ${FEROLUX_VENDOR_INI}
        RESULT_VARIABLE vendor_status ERROR_VARIABLE vendor_error)
    if(NOT vendor_status EQUAL 0)
        string(STRIP "${vendor_error}" vendor_error)
        message(FATAL_ERROR "FEROLUX_VENDOR_INI is refused:\n  ${vendor_error}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FEROLUX_VENDOR_INI})
endif()
# So is the certificate: a wrong password, an expired certificate or one not for code signing.
set(sign_options)
if(FEROLUX_SIGN_PKCS12)
    set(sign_options FEROLUX_SIGN_PKCS12=${FEROLUX_SIGN_PKCS12} FEROLUX_SIGN_PASSWORD_FILE=${FEROLUX_SIGN_PASSWORD_FILE}
        FEROLUX_SIGN_TIMESTAMP_URL=${FEROLUX_SIGN_TIMESTAMP_URL})
    execute_process(COMMAND ${CMAKE_COMMAND} -E env ${sign_options}
        bash ${CMAKE_SOURCE_DIR}/tools/release/sign.sh check
        RESULT_VARIABLE sign_status OUTPUT_VARIABLE sign_output ERROR_VARIABLE sign_error)
    if(NOT sign_status EQUAL 0)
        string(STRIP "${sign_error}" sign_error)
        message(FATAL_ERROR "FEROLUX_SIGN_PKCS12 is refused:\n  ${sign_error}")
    endif()
    string(STRIP "${sign_output}" sign_output)
    message(STATUS "Release ${sign_output}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${FEROLUX_SIGN_PKCS12})
else()
    message(STATUS "Release unsigned (no FEROLUX_SIGN_PKCS12)")
endif()

add_custom_target(release
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/release/package.sh $<TARGET_FILE:ferolux> ${PROJECT_VERSION}
        ${FEROLUX_VERSION_MAJOR}.${FEROLUX_VERSION_MINOR}.0.0 ${WIN64_ROOT} ${CMAKE_SOURCE_DIR}
        ${CMAKE_BINARY_DIR}/release "${FEROLUX_VENDOR_INI}" ${sign_options}
    DEPENDS ferolux
    VERBATIM USES_TERMINAL)
