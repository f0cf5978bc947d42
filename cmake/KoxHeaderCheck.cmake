# kox_add_c99_header_check(<target> HEADERS <header>... [INCLUDE_DIRS <dir>...])
#
# The public headers of <target> are plain C: this generates one translation
# unit that includes every listed header (by file name, in the order given)
# and compiles it under strict C99 (-std=c99 -pedantic, warnings as errors)
# as the object library <target>_c99_header_check, which <target> depends on.
# The headers' own folders are on its include path; INCLUDE_DIRS adds those
# of what they include (kox_lib's headers, generated ones).
function(kox_add_c99_header_check target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HEADERS;INCLUDE_DIRS")
  if(NOT arg_HEADERS)
    message(FATAL_ERROR "kox_add_c99_header_check(${target}): no HEADERS")
  endif()
  set(check ${target}_c99_header_check)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/generated/${check}.c)
  set(text "/* Generated: includes every public header of ${target}. */\n")
  set(dirs "")
  foreach(header ${arg_HEADERS})
    get_filename_component(name ${header} NAME)
    get_filename_component(dir ${header} DIRECTORY)
    string(APPEND text "#include \"${name}\"\n")
    list(APPEND dirs ${dir})
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  # An empty translation unit is not ISO C: one function follows the headers.
  string(APPEND text "int ${check}(void);\nint ${check}(void) { return 0; }\n")
  file(GENERATE OUTPUT ${source} CONTENT "${text}")
  add_library(${check} OBJECT ${source})
  target_include_directories(${check} PRIVATE ${dirs} ${arg_INCLUDE_DIRS})
  target_compile_options(${check} PRIVATE -std=c99 -pedantic -Wall -Wextra -Werror)
  set_target_properties(${check} PROPERTIES C_EXTENSIONS OFF)
  add_dependencies(${target} ${check})
endfunction()
