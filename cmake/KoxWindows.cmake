# Settings of the Windows build (mingw-w64). The C and C++ runtimes and the
# threads library are linked statically, so that kox_lib.dll, the driver DLL
# and the programs need no DLL beyond Windows' own.
add_link_options(-static)
# An empty stand-in: the HID binding is the library's own on Windows.
add_library(kox_hidapi_header INTERFACE)
# What kox_lib.dll calls: CNG (AES, random), SetupAPI and hid.dll (HID), the
# shell (profile directory) and the security functions (private log files).
set(KOX_WINDOWS_LIBS bcrypt setupapi hid shell32 advapi32)
# GoogleTest comes from Debian's googletest source package, built with this
# toolchain (tests/windows/CMakeLists.txt).
set(KOX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the Windows tests")
# DLLs and programs side by side in one directory, where Windows looks for a
# program's DLLs first: the examples, koxctl and the tests run from there.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
# Windows names: kox_lib.dll with its import library kox_lib.dll.a, no "lib".
set(CMAKE_SHARED_LIBRARY_PREFIX "")
set(CMAKE_IMPORT_LIBRARY_PREFIX "")
