# Debian packages, built by CPack from the install rules above and elsewhere:
#   cpack -G DEB --config <build>/CPackConfig.cmake
# CPack rather than a debian/ directory: the install rules are the one list
# of what is shipped, so the packages cannot drift from `cmake --install`,
# and building them needs only dpkg-deb, not debhelper and a second build.
# Every install() names its component; a component becomes a package:
#   runtime -> libkox-lib4      the shared library
#   dev     -> libkox-lib-dev   headers, pkg-config and CMake files, API
#                               reference, examples
#   tools   -> kox-tools        koxctl, kox-sim, its preload library, the
#                               udev rule, man pages
#   pcsc    -> libifd-kox       the reader driver (IFD handler) for pcscd
#   python  -> python3-kox      the Python package (python/)
#   koxd    -> koxd             the MQTT reader gateway, its unit and example
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kox)
set(CPACK_PACKAGE_VENDOR "kox")
set(CPACK_PACKAGE_CONTACT "kox developers <kox@kox-readers.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package has its own description, first line the summary.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Installed into a staging root with the real prefix, so that rules which pick
# system directories by prefix (the udev rule) see /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE ${KOX_MAKER_URL})
set(KOX_DEB_VERSION "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkox-lib${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "kox_lib: host library for contactless card readers\nFrames reader commands over USB HID and serial lines, with an AES-128\nsecure channel, HTML traffic logs and status code catalogues.")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
# A shlibs file for every package with a versioned library (only this one).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# ldconfig runs once per dpkg run through its trigger, for install and removal.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/runtime/triggers)

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkox-lib-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "kox_lib: development files\nHeaders, pkg-config file (kox_lib), CMake package (find_package(kox_lib)),\nHTML API reference and example programs.")
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libkox-lib${PROJECT_VERSION_MAJOR} (= ${KOX_DEB_VERSION})")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME kox-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
    "kox_lib: koxctl, the reader simulator and the udev rule\nkoxctl looks up status and command codes, lists USB readers and runs reader\ncommands; kox-sim simulates a reader on a pseudo-terminal or as a virtual\nUSB reader; the udev rule gives the user at the machine access to readers.")
# koxctl and kox-sim link the libraries of this release (koxctl file the
# legacy driver too, which ships with kox_lib); the rest comes from
# dpkg-shlibdeps, which is told where those libraries are.
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libkox-lib${PROJECT_VERSION_MAJOR} (= ${KOX_DEB_VERSION})")
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR}/kox_lib
    ${PROJECT_BINARY_DIR}/driver ${PROJECT_BINARY_DIR}/card)

set(CPACK_DEBIAN_PCSC_PACKAGE_NAME libifd-kox)
set(CPACK_DEBIAN_PCSC_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PCSC_DESCRIPTION
    "kox_lib: reader driver for pcscd\nThe IFD handler that lets PC/SC applications use USB readers through pcscd.")
set(CPACK_DEBIAN_PCSC_PACKAGE_DEPENDS "libkox-lib${PROJECT_VERSION_MAJOR} (= ${KOX_DEB_VERSION}), pcscd")
set(CPACK_DEBIAN_PCSC_PACKAGE_SHLIBDEPS ON)
# Its reader configuration under /etc is a conffile: dpkg keeps local edits.
if(COMMAND kox_pcsc_confdir)
  kox_pcsc_confdir(KOX_DEB_PCSC_CONFDIR /usr)
endif()
if(KOX_DEB_PCSC_CONFDIR MATCHES "^/etc/")
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/pcsc/conffiles "${KOX_DEB_PCSC_CONFDIR}/kox\n")
  set(CPACK_DEBIAN_PCSC_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/pcsc/conffiles)
endif()

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-kox)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_DESCRIPTION
    "kox_lib: Python bindings\nThe package kox: readers, reader commands, the secure channel and traffic\nlogs from Python, through ctypes over the installed libkox_lib.so.4.")
# With the compiled kox._native (Reader.exec's command path, stable ABI of
# Python 3.10 and later) the package is built for this architecture;
# without it, it is pure Python and runs on ctypes alone.
if(TARGET kox_python_native)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= 3.10), libkox-lib${PROJECT_VERSION_MAJOR} (= ${KOX_DEB_VERSION})")
else()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3, libkox-lib${PROJECT_VERSION_MAJOR} (= ${KOX_DEB_VERSION})")
endif()
set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/python/postinst ${CMAKE_CURRENT_LIST_DIR}/python/prerm)

set(CPACK_DEBIAN_KOXD_PACKAGE_NAME koxd)
set(CPACK_DEBIAN_KOXD_PACKAGE_SECTION net)
set(CPACK_DEBIAN_KOXD_DESCRIPTION
    "kox_lib: reader gateway on an MQTT broker\nkoxd publishes the card events of the readers of a machine on an MQTT broker\n(TLS, QoS 1, an on-disk spool while the broker is away) and runs the reader\ncommands of an allow-list sent back to them. With a systemd unit.")
set(CPACK_DEBIAN_KOXD_PACKAGE_DEPENDS "libkox-lib${PROJECT_VERSION_MAJOR} (= ${KOX_DEB_VERSION}), adduser")
set(CPACK_DEBIAN_KOXD_PACKAGE_SHLIBDEPS ON)
# The example configuration is a conffile; the maintainer scripts add the
# system user koxd and remove the spool on purge.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/koxd/conffiles "/etc/kox/koxd.toml\n")
set(CPACK_DEBIAN_KOXD_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/koxd/conffiles
    ${PROJECT_SOURCE_DIR}/koxd/debian/postinst ${PROJECT_SOURCE_DIR}/koxd/debian/postrm)

# Every package carries the copyright file and a Debian changelog in
# /usr/share/doc/<package>/.
set(KOX_DEB_PACKAGE_NAMES
    runtime ${CPACK_DEBIAN_RUNTIME_PACKAGE_NAME} dev ${CPACK_DEBIAN_DEV_PACKAGE_NAME}
    tools ${CPACK_DEBIAN_TOOLS_PACKAGE_NAME} pcsc ${CPACK_DEBIAN_PCSC_PACKAGE_NAME}
    python ${CPACK_DEBIAN_PYTHON_PACKAGE_NAME})
if(TARGET koxd)
  list(APPEND KOX_DEB_PACKAGE_NAMES koxd ${CPACK_DEBIAN_KOXD_PACKAGE_NAME})
endif()
string(TIMESTAMP KOX_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC) # SOURCE_DATE_EPOCH if set
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian
               @ONLY)
execute_process(COMMAND gzip -9nf ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian
                RESULT_VARIABLE gzip_result)
if(NOT gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the Debian changelog")
endif()
while(KOX_DEB_PACKAGE_NAMES)
  list(POP_FRONT KOX_DEB_PACKAGE_NAMES component package)
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
endwhile()

# The packages' paths (multiarch library directory, /etc) come from the
# prefix the build was configured with: only a build for /usr makes them.
configure_file(${CMAKE_CURRENT_LIST_DIR}/CPackProjectConfig.cmake.in
               ${CMAKE_CURRENT_BINARY_DIR}/debian/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/debian/CPackProjectConfig.cmake)

# Only components that install something become packages.
get_cmake_property(KOX_INSTALL_COMPONENTS COMPONENTS)
set(CPACK_COMPONENTS_ALL "")
foreach(component runtime dev tools pcsc python koxd)
  if(component IN_LIST KOX_INSTALL_COMPONENTS)
    list(APPEND CPACK_COMPONENTS_ALL ${component})
  endif()
endforeach()
list(REMOVE_ITEM KOX_INSTALL_COMPONENTS runtime dev tools pcsc python koxd)
if(KOX_INSTALL_COMPONENTS)
  message(WARNING "install() rules outside the packages' components (${KOX_INSTALL_COMPONENTS}): "
                  "give them COMPONENT runtime, dev, tools, pcsc, python or koxd")
endif()
include(CPack)
