# Instrumented builds. Each option instruments every object of the tree, the
# library's included, so that what a test or fuzz target exercises is checked.
#   KOX_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer
#   KOX_FUZZ      the same plus libFuzzer's coverage (clang only); fuzz
#                 targets then link libFuzzer instead of the replay driver
#   KOX_TSAN      ThreadSanitizer
option(KOX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(KOX_FUZZ "Instrument for libFuzzer and link the fuzz targets with it (clang only)" OFF)
option(KOX_TSAN "Build with ThreadSanitizer" OFF)

if(KOX_TSAN AND (KOX_SANITIZE OR KOX_FUZZ))
  message(FATAL_ERROR "KOX_TSAN cannot be combined with KOX_SANITIZE or KOX_FUZZ")
endif()
if(KOX_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "KOX_FUZZ needs clang (CC=clang CXX=clang++)")
endif()

set(KOX_SANITIZER_FLAGS "")
if(KOX_SANITIZE OR KOX_FUZZ)
  list(APPEND KOX_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all)
elseif(KOX_TSAN)
  list(APPEND KOX_SANITIZER_FLAGS -fsanitize=thread)
endif()

if(KOX_SANITIZER_FLAGS)
  add_compile_options(${KOX_SANITIZER_FLAGS} -fno-omit-frame-pointer)
  if(KOX_FUZZ)
    # Coverage for libFuzzer everywhere; only the fuzz targets link its main.
    add_compile_options(-fsanitize=fuzzer-no-link)
  endif()
  add_link_options(${KOX_SANITIZER_FLAGS})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    # The libraries are C++: a C program linking them needs the C++ parts of
    # the sanitizer runtimes, which clang adds only when it links C++, and
    # the C++ library those parts use.
    add_link_options(-fsanitize-link-c++-runtime)
    string(APPEND CMAKE_C_STANDARD_LIBRARIES " -lstdc++")
  endif()
endif()

# clang links its sanitizer runtimes into executables only (and exports them
# from there), so a sanitized shared library leaves their symbols to the
# program that loads it; gcc links the shared runtimes into both. Every
# shared library and module links with KOX_SHARED_LIB_DEFS.
if(KOX_SANITIZER_FLAGS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(KOX_SHARED_LIB_DEFS "")
else()
  set(KOX_SHARED_LIB_DEFS -Wl,--no-undefined)
endif()
