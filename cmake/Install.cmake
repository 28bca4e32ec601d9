# Installing: rgl2mid, its manual page and bash completion; with the dialog, regmidi, its
# manual page, desktop entry, icon and file types. `cpack -G DEB` in the build folder makes
# the Debian package from the same rules.
include(GNUInstallDirs)

# The version the programs print, which the package carries too.
set(REGMIDI_RELEASE 1.0a)

# The extra-mode marker: a program run from inside this build folder looks for it beside
# its executable, an installed one in the per-user configuration folder.
set_property(SOURCE platform/Platform.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             "REGMIDI_BUILD_DIR=\"${CMAKE_BINARY_DIR}\"")

# The manual pages and the completion, rgl2mid's made from its command-line definition.
add_executable(make_cli_docs packaging/make_cli_docs.cpp)
target_link_libraries(make_cli_docs PRIVATE regmidi_cli ZLIB::ZLIB)
set(REGMIDI_DOCS_DIR ${CMAKE_BINARY_DIR}/packaging)
set(REGMIDI_DOCS)
function(regmidi_doc kind template output)
  add_custom_command(OUTPUT ${REGMIDI_DOCS_DIR}/${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${REGMIDI_DOCS_DIR}
    COMMAND make_cli_docs ${kind} ${PROJECT_SOURCE_DIR}/packaging/${template} ${REGMIDI_DOCS_DIR}/${output}
    DEPENDS make_cli_docs ${PROJECT_SOURCE_DIR}/packaging/${template}
    VERBATIM)
  set(REGMIDI_DOCS ${REGMIDI_DOCS} ${REGMIDI_DOCS_DIR}/${output} PARENT_SCOPE)
endfunction()
regmidi_doc(man rgl2mid.1.in rgl2mid.1.gz)
regmidi_doc(completion rgl2mid.bash.in rgl2mid.bash)
if(REGMIDI_UI)
  regmidi_doc(man regmidi.1.in regmidi.1.gz)
endif()
add_custom_target(regmidi_docs ALL DEPENDS ${REGMIDI_DOCS})

install(TARGETS rgl2mid RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${REGMIDI_DOCS_DIR}/rgl2mid.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${REGMIDI_DOCS_DIR}/rgl2mid.bash DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME rgl2mid)
if(REGMIDI_UI)
  install(TARGETS regmidi RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${REGMIDI_DOCS_DIR}/regmidi.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES packaging/regmidi.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES packaging/regmidi.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES packaging/regmidi-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME regmidi.xml)
endif()

# The Debian package. Its dependencies are the shared libraries the programs link, found
# by dpkg-shlibdeps; the caches of file types, desktop entries and icons are updated by
# the triggers of the packages that own them.
set(REGMIDI_PACKAGE_MAINTAINER "regmidi developers <regmidi@localhost>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME regmidi)
set(CPACK_PACKAGE_VERSION ${REGMIDI_RELEASE})
set(CPACK_PACKAGE_CONTACT ${REGMIDI_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "convert sound-chip register logs and VGM rips into MIDI files")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "regmidi turns logs of YM2151 FM and AY-3-8910 PSG register writes (.rgl) and VGM rips
(.vgm, .vgz), single files, folders or zip packs of them, into Standard MIDI Files that
play the same music on any MIDI instrument, and in extra mode collects the FM voices into
a voice bank (.vm3). It provides the command line rgl2mid and the dialog regmidi.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libzip is loaded when a pack is opened, not linked, so the scan of the programs does not
# see it: its package (libzip.so.4 is Debian's libzip4) is named here.
string(REGEX REPLACE "^lib(.*)\\.so\\.([0-9]+)$" "lib\\1\\2" REGMIDI_LIBZIP_PACKAGE "${REGMIDI_LIBZIP_SONAME}")
set(CPACK_DEBIAN_PACKAGE_DEPENDS ${REGMIDI_LIBZIP_PACKAGE})
if(REGMIDI_UI)
  # The Japanese gothic that the dialog's font is mapped to.
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS fonts-ipafont-gothic)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
