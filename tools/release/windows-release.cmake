# The Windows release (included by the top-level list in a Windows build): `cmake --build . --target release`
# makes release/Ferolux-<version>.zip and release/Ferolux-<version>-setup.exe from the built Ferolux.exe and
# the toolchain folder. The version is the project's. A vendor builds its own, ready to run, with
# -DFEROLUX_VENDOR_INI=<its ferolux.ini>.
if(NOT WIN64_ROOT)
    return() # a Windows build without the win64 toolchain folder has nothing to take the DLLs from
endif()
set(FEROLUX_VENDOR_INI "" CACHE FILEPATH "A vendor's ferolux.ini to put into the installer and the zip")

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

add_custom_target(release
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/release/package.sh $<TARGET_FILE:ferolux> ${PROJECT_VERSION}
        ${FEROLUX_VERSION_MAJOR}.${FEROLUX_VERSION_MINOR}.0.0 ${WIN64_ROOT} ${CMAKE_SOURCE_DIR}
        ${CMAKE_BINARY_DIR}/release "${FEROLUX_VENDOR_INI}"
    DEPENDS ferolux
    VERBATIM USES_TERMINAL)
