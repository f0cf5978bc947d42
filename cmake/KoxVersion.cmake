# The library's version in the forms the headers and the version text use,
# all from project(VERSION): KOX_VERSION_TEXT ("4.02.00") and
# KOX_VERSION_NUMBER (40200).
if(PROJECT_VERSION_MINOR GREATER 99 OR PROJECT_VERSION_PATCH GREATER 99)
  message(FATAL_ERROR "minor version and patch level must stay below 100 (got ${PROJECT_VERSION})")
endif()
function(kox_two_digits out value)
  if(value LESS 10)
    set(value "0${value}")
  endif()
  set(${out} ${value} PARENT_SCOPE)
endfunction()
kox_two_digits(kox_minor ${PROJECT_VERSION_MINOR})
kox_two_digits(kox_patch ${PROJECT_VERSION_PATCH})
set(KOX_VERSION_TEXT "${PROJECT_VERSION_MAJOR}.${kox_minor}.${kox_patch}")
math(EXPR KOX_VERSION_NUMBER
     "${PROJECT_VERSION_MAJOR} * 10000 + ${PROJECT_VERSION_MINOR} * 100 + ${PROJECT_VERSION_PATCH}")
