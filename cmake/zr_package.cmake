# The board's Debian package of what `cmake --install` installs (CPack, DEB):
# `cpack` in a build folder, or `./dev package` for a Release armhf build.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zirurez-ui)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen user interface of the game console")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
       "Display mode and launcher mode of the console's screen: the main menu,\n"
       "the games browser, the SD card prompt, the key test and the system\n"
       "information page, drawn straight into a DRM/KMS dumb buffer, with evdev\n"
       "keys and ALSA key tones.")
set(CPACK_PACKAGE_CONTACT "Console firmware team <firmware@zirurez.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# The libraries the programs link, as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Enable and start the launcher's unit on install, stop it on removal, forget
# it on purge, through Debian's own helpers (deb-systemd-helper,
# deb-systemd-invoke), which do nothing on a system without systemd.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/deb/postinst ${CMAKE_CURRENT_LIST_DIR}/deb/prerm
    ${CMAKE_CURRENT_LIST_DIR}/deb/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(ZR_DEBIAN_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZR_DEBIAN_ARCH})
endif()
# dpkg-shlibdeps reads the programs with the objdump of the package's
# architecture and looks their libraries up in that architecture's packages.
configure_file(${CMAKE_CURRENT_LIST_DIR}/zr_cpack_config.cmake.in
               ${CMAKE_BINARY_DIR}/zr_cpack_config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/zr_cpack_config.cmake)

# Debian wants a copyright file and a changelog beside every package's files.
# They belong to the package, not to the installed tree: `cmake --install`
# leaves them out, cpack adds them.
set(zr_deb_doc ${CMAKE_BINARY_DIR}/deb)
file(READ ${PROJECT_SOURCE_DIR}/text/FONT-LICENSE ZR_FONT_LICENSE)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/copyright.in ${zr_deb_doc}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/deb/changelog.in ${zr_deb_doc}/changelog @ONLY)
add_custom_command(OUTPUT ${zr_deb_doc}/changelog.gz
                   COMMAND gzip -9nkf ${zr_deb_doc}/changelog
                   DEPENDS ${zr_deb_doc}/changelog)
add_custom_target(zr_deb_doc ALL DEPENDS ${zr_deb_doc}/changelog.gz)
install(FILES ${zr_deb_doc}/copyright ${zr_deb_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME} COMPONENT deb_doc EXCLUDE_FROM_ALL)
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};deb_doc;/")
include(CPack)
