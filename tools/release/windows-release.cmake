# The Windows release (included by the top-level list in a Windows build): `cmake --build . --target release`
# makes release/Ferolux-<version>.zip and release/Ferolux-<version>-setup.exe from the built Ferolux.exe and
# the toolchain folder. The version is the project's. A vendor builds its own, ready to run, with
# -DFEROLUX_VENDOR_INI=<its ferolux.ini>.
if(NOT WIN64_ROOT)
    return() # a Windows build without the win64 toolchain folder has nothing to take the DLLs from
endif()
set(FEROLUX_VENDOR_INI "" CACHE FILEPATH "A vendor's ferolux.ini to put into the installer and the zip")
add_custom_target(release
    COMMAND bash ${CMAKE_SOURCE_DIR}/tools/release/package.sh $<TARGET_FILE:ferolux> ${PROJECT_VERSION}
        ${FEROLUX_VERSION_MAJOR}.${FEROLUX_VERSION_MINOR}.0.0 ${WIN64_ROOT} ${CMAKE_SOURCE_DIR}
        ${CMAKE_BINARY_DIR}/release "${FEROLUX_VENDOR_INI}"
    DEPENDS ferolux
    VERBATIM USES_TERMINAL)
