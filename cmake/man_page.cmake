# Makes the manual page from the program's own --help, so that it cannot
# fall behind the options: help2man turns the main help into NAME, SYNOPSIS
# and OPTIONS, and this script adds a section per subcommand from that
# subcommand's --help, with the hand-written sections of packaging/mpZorbel.h2m.
#   cmake -DPROGRAM=... -DHELP2MAN=... -DINCLUDE=... -DOUTPUT=... -DGZIP=... -P man_page.cmake
include(${CMAKE_CURRENT_LIST_DIR}/help_text.cmake)
require_variables(man_page.cmake PROGRAM HELP2MAN INCLUDE OUTPUT)

# roff reads a backslash as an escape and a line that begins with . or ' as
# a request: help text is neither.
function(roff_text out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

help_of(main)
subcommands_of(subcommands "${main}")

string(REGEX MATCH "Usage: [^\n]*" usage "${main}")
string(REPLACE "Usage: " "" usage "${usage}")
roff_text(usage "${usage}")
set(synopsis ".nf\n${usage}\n")
set(sections "")
foreach(subcommand IN LISTS subcommands)
  help_of(help ${subcommand})
  string(REGEX MATCH "Usage: [^\n]*" line "${help}")
  string(REPLACE "Usage: " "" line "${line}")
  roff_text(line "${line}")
  string(APPEND synopsis "${line}\n")
  # The first line repeats the summary the main help gives; the rest is the
  # subcommand's usage, options and forms, kept as the program lays them out.
  # (REGEX REPLACE would anchor ^ again after every match.)
  string(FIND "${help}" "\n" end)
  math(EXPR end "${end} + 1")
  string(SUBSTRING "${help}" ${end} -1 help)
  string(STRIP "${help}" help)
  string(APPEND help "\n")
  roff_text(help "${help}")
  string(APPEND sections ".SS ${subcommand}\n.nf\n${help}.fi\n")
endforeach()
string(APPEND synopsis ".fi\n")

get_filename_component(folder "${OUTPUT}" DIRECTORY)
set(generated "${folder}/mpZorbel.subcommands.h2m")
file(WRITE "${generated}" "[SYNOPSIS]\n${synopsis}\n[COMMANDS]\n${sections}")

string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section 1
          --name "exhaustive search for the shortest robot programs that solve grid puzzle levels"
          --include "${generated}" --include "${INCLUDE}" --output "${page}" ${PROGRAM}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "man_page.cmake: help2man failed (${status})")
endif()
if(NOT page STREQUAL OUTPUT)
  # -n: no name or time in the header, so that two builds give one file.
  execute_process(COMMAND ${GZIP} -9nf "${page}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "man_page.cmake: gzip failed (${status})")
  endif()
endif()
