# What the manual page and the completion are made of: the program's --help
# and its subcommands' (included by man_page.cmake and completion.cmake).

function(require_variables script)
  foreach(variable IN LISTS ARGN)
    if(NOT DEFINED ${variable})
      message(FATAL_ERROR "${script}: ${variable} is not set")
    endif()
  endforeach()
endfunction()

# The help of PROGRAM, or of one of its subcommands: help_of(OUT [SUBCOMMAND]).
function(help_of out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "'${PROGRAM} ${ARGN} --help' failed (${status})")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The subcommands the main help lists: the words of the lines after
# "Subcommands:".
function(subcommands_of out help)
  string(REGEX MATCH "\nSubcommands:\n.*" block "${help}")
  string(REGEX MATCHALL "\n  [a-z][a-z-]*" names "${block}")
  set(subcommands)
  foreach(name IN LISTS names)
    string(STRIP "${name}" name)
    list(APPEND subcommands "${name}")
  endforeach()
  set(${out} "${subcommands}" PARENT_SCOPE)
endfunction()
