# Installs in the places Debian's conventions give (GNUInstallDirs), and
# packs the same tree as a .deb with CPack.
#
# The program loads its MPI module from the folder of its own executable
# (src/mpi/launch.cpp), so both live in libexec/mpzorbel/ and bin/ holds a
# relative symbolic link: the loader follows it to the real file.
set(CMAKE_INSTALL_DOCDIR "share/doc/mpzorbel" CACHE PATH "Documentation and examples (DATAROOTDIR/doc/mpzorbel)")
include(GNUInstallDirs)
set(ZORBEL_PROGRAM_DIR "${CMAKE_INSTALL_LIBEXECDIR}/mpzorbel")
# A run that finds no configuration names the installed examples when they
# are there: found from the program's own folder, whatever the prefix.
file(RELATIVE_PATH zorbel_examples_from_program "${CMAKE_INSTALL_FULL_LIBEXECDIR}/mpzorbel"
     "${CMAKE_INSTALL_FULL_DOCDIR}/examples")
set_property(SOURCE src/app/config.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             ZORBEL_EXAMPLES_FROM_PROGRAM="${zorbel_examples_from_program}")

install(TARGETS mpZorbel RUNTIME DESTINATION ${ZORBEL_PROGRAM_DIR})
if(ZORBEL_TSAN)
  # Installed without the build's run path, a thread-sanitizer build would
  # load the system's libomp, which has no libarcher beside it, and report
  # every parallel region as a race.
  set_target_properties(mpZorbel PROPERTIES INSTALL_RPATH_USE_LINK_PATH ON)
endif()
if(ZORBEL_WITH_MPI)
  install(TARGETS zorbel_mpi_module LIBRARY DESTINATION ${ZORBEL_PROGRAM_DIR})
endif()
file(RELATIVE_PATH zorbel_link_target "${CMAKE_INSTALL_FULL_BINDIR}"
     "${CMAKE_INSTALL_FULL_LIBEXECDIR}/mpzorbel/mpZorbel")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/packaging")
file(CREATE_LINK "${zorbel_link_target}" "${PROJECT_BINARY_DIR}/packaging/mpZorbel" SYMBOLIC)
install(FILES "${PROJECT_BINARY_DIR}/packaging/mpZorbel" DESTINATION ${CMAKE_INSTALL_BINDIR})

# The manual page and the completion are made from --help, so they follow
# every option the program gains.
find_program(ZORBEL_HELP2MAN help2man)
find_program(ZORBEL_GZIP gzip)
if(ZORBEL_HELP2MAN AND ZORBEL_GZIP)
  set(zorbel_man_page "${PROJECT_BINARY_DIR}/packaging/mpZorbel.1.gz")
  add_custom_command(OUTPUT "${zorbel_man_page}"
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:mpZorbel> -DHELP2MAN=${ZORBEL_HELP2MAN} -DGZIP=${ZORBEL_GZIP}
            -DINCLUDE=${PROJECT_SOURCE_DIR}/packaging/mpZorbel.h2m -DOUTPUT=${zorbel_man_page}
            -P ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS mpZorbel ${PROJECT_SOURCE_DIR}/cmake/man_page.cmake ${PROJECT_SOURCE_DIR}/packaging/mpZorbel.h2m
    COMMENT "Making the manual page mpZorbel(1)")
  add_custom_target(zorbel_man_page ALL DEPENDS "${zorbel_man_page}")
  install(FILES "${zorbel_man_page}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(ZORBEL_MAN_PAGE ON)
else()
  message(STATUS "Manual page: off (help2man or gzip not found; scripts/setup.sh installs help2man)")
  set(ZORBEL_MAN_PAGE OFF)
endif()

set(zorbel_completion "${PROJECT_BINARY_DIR}/packaging/mpZorbel.bash")
add_custom_command(OUTPUT "${zorbel_completion}"
  COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:mpZorbel> -DTEMPLATE=${PROJECT_SOURCE_DIR}/packaging/mpZorbel.bash.in
          -DOUTPUT=${zorbel_completion} -P ${PROJECT_SOURCE_DIR}/cmake/completion.cmake
  DEPENDS mpZorbel ${PROJECT_SOURCE_DIR}/cmake/completion.cmake ${PROJECT_SOURCE_DIR}/packaging/mpZorbel.bash.in
  COMMENT "Making the bash completion")
add_custom_target(zorbel_completion ALL DEPENDS "${zorbel_completion}")
install(FILES "${zorbel_completion}" DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME mpZorbel)

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
# The shipped files only, not what a run in examples/ left there.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.cfg" PATTERN "*.txt" PATTERN "*.sbatch" PATTERN "*.sh"
        PATTERN "*.sol.txt*" EXCLUDE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mpzorbel)
set(CPACK_PACKAGE_VENDOR "mpZorbel developers")
set(CPACK_PACKAGE_CONTACT "mpZorbel developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "exhaustive search for the shortest robot programs that solve grid puzzle levels")
set(CPACK_PACKAGE_DESCRIPTION
    "mpZorbel tries every robot program of one recursive shape, size by size, on every level of a configuration, and keeps the best program of each level in its solution file. It runs on every core, over the processes of an MPI job, and can be stopped and resumed.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded with dlopen when a picture is drawn, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcairo2")
if(ZORBEL_WITH_MPI)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "openmpi-bin")
endif()
set(CPACK_STRIP_FILES ON)
include(CPack)
