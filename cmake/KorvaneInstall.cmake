# SPDX-License-Identifier: GPL-3.0-or-later
# Install rules shared by the programs. One line per program:
#
#   korvane_install_program(<target> [GUI <desktop-id>])
#
# installs the program into the bin folder and its manual page docs/man/<target>.1 (the version
# added to its title line, compressed as Debian wants it). The pages in docs/man read as they are
# (man -l docs/man/korvane.1), so they hold no placeholder; the built ones are in <build>/man. A GUI program also installs its
# desktop entry packaging/<desktop-id>.desktop, its AppStream file
# packaging/<desktop-id>.metainfo.xml and its icons resources/icons/hicolor/*/apps/<desktop-id>.png.

function(korvane_install_program target)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "GUI" "")
    install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

    set(source ${PROJECT_SOURCE_DIR}/docs/man/${target}.1)
    set(page ${PROJECT_BINARY_DIR}/man/${target}.1)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(READ ${source} text)
    # The title line's footer: "Korvane" becomes "Korvane <version>".
    string(REPLACE "\"Korvane\" \"User Commands\"" "\"Korvane ${PROJECT_VERSION}\" \"User Commands\"" versioned
                   "${text}")
    if(versioned STREQUAL text)
        message(FATAL_ERROR "${source}: its .TH line does not end in \"Korvane\" \"User Commands\"")
    endif()
    # Written only when it changes, so that an unchanged page is not compressed again.
    set(built "")
    if(EXISTS ${page})
        file(READ ${page} built)
    endif()
    if(NOT built STREQUAL versioned)
        file(WRITE ${page} "${versioned}")
    endif()
    # -n: no name or time stamp inside, so the same page always gives the same bytes.
    add_custom_command(OUTPUT ${page}.gz
        COMMAND gzip -9nkf ${page}
        DEPENDS ${page}
        COMMENT "Compressing the manual page of ${target}"
        VERBATIM)
    add_custom_target(${target}-manpage ALL DEPENDS ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

    if(ARG_GUI)
        install(FILES ${PROJECT_SOURCE_DIR}/packaging/${ARG_GUI}.desktop
                DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
        install(FILES ${PROJECT_SOURCE_DIR}/packaging/${ARG_GUI}.metainfo.xml
                DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
        install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor
                DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
                FILES_MATCHING PATTERN "${ARG_GUI}.png")
    endif()
endfunction()
