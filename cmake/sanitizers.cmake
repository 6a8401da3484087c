# Compiler switches of the thread-sanitizer and fuzzing builds. Both need
# clang: the fuzzing engine ships with it, and only LLVM's OpenMP runtime
# tells the thread sanitizer about its barriers and locks (through its
# OMPT tool libarcher), without which every parallel region reports races.
if(ZORBEL_TSAN OR ZORBEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZORBEL_TSAN and ZORBEL_FUZZ need clang (e.g. -DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
endif()
if(ZORBEL_TSAN AND (ZORBEL_SANITIZE OR ZORBEL_FUZZ))
  message(FATAL_ERROR "the thread sanitizer cannot be combined with the address sanitizer")
endif()

if(ZORBEL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  # GNU's libgomp has no such tool: the build must use LLVM's libomp.
  if(NOT OpenMP_CXX_LIB_NAMES MATCHES "(^|;)omp(;|$)" OR NOT OpenMP_omp_LIBRARY)
    message(FATAL_ERROR "OpenMP resolved to '${OpenMP_CXX_LIB_NAMES}', not LLVM's libomp: install libomp-dev")
  endif()
  # libomp loads its tool as libarcher.so from beside itself; fail at
  # configure time rather than with a flood of false reports at run time.
  get_filename_component(libomp_dir "${OpenMP_omp_LIBRARY}" REALPATH)
  get_filename_component(libomp_dir "${libomp_dir}" DIRECTORY)
  find_library(ZORBEL_ARCHER_LIBRARY archer HINTS "${libomp_dir}" NO_DEFAULT_PATH)
  if(NOT ZORBEL_ARCHER_LIBRARY)
    message(FATAL_ERROR "libarcher.so (the OpenMP tool for the thread sanitizer) not found beside ${OpenMP_omp_LIBRARY}")
  endif()
  message(STATUS "OpenMP runtime ${OpenMP_omp_LIBRARY}, thread-sanitizer tool ${ZORBEL_ARCHER_LIBRARY}")
endif()

if(ZORBEL_FUZZ)
  # Every library gets the coverage hooks; only the targets link the engine.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
