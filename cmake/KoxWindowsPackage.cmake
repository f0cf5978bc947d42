# The Windows zip (cpack -G ZIP in the Windows build, target "package"):
#   bin/      kox_lib.dll, koxdriver.dll, kox_card.dll, koxctl.exe
#   lib/      the import libraries kox_lib.dll.a, koxdriver.dll.a, kox_card.dll.a
#             and koxdriver.def (the legacy driver's exports)
#   include/kox/  the public headers
#   examples/ the example programs, built, with their sources
#   README.txt    what is in it and how to use it
set(KOX_EXAMPLE_PROGRAMS legacy_demo legacy_label legacy_mifare reader_demo stack_roundtrip)
foreach(example ${KOX_EXAMPLE_PROGRAMS})
  if(TARGET ${example})
    install(TARGETS ${example} RUNTIME DESTINATION examples COMPONENT examples)
  endif()
endforeach()
# An example program finds its DLLs beside it.
install(TARGETS kox_lib kox_driver kox_card RUNTIME DESTINATION examples COMPONENT examples)
file(GLOB KOX_EXAMPLE_SOURCES ${PROJECT_SOURCE_DIR}/examples/*.c ${PROJECT_SOURCE_DIR}/examples/*.h)
install(FILES ${KOX_EXAMPLE_SOURCES} DESTINATION examples/src COMPONENT examples)
install(FILES ${PROJECT_BINARY_DIR}/driver/koxdriver.def DESTINATION lib COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/README.txt DESTINATION . COMPONENT runtime)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME kox)
set(CPACK_PACKAGE_VENDOR "the kox developers")
set(CPACK_PACKAGE_FILE_NAME kox-${PROJECT_VERSION}-windows-x64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Only what a Windows user runs and builds against: no pkg-config or CMake
# package files of the Linux layout.
set(CPACK_COMPONENTS_ALL runtime dev tools examples)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_STRIP_FILES ON)
include(CPack)
