# kox_udev_rules_dir(<out> <prefix>): where the udev rule goes for an install
# into <prefix>: udev's own directory for /usr and /usr/local, else under the
# prefix. Used when configuring (koxctl names the path) and again when
# installing. Reads KOX_UDEV_RULES_DIR (the user's choice; relative: under the
# prefix) and KOX_SYSTEM_UDEV_DIR (pkg-config's udevdir).
include(${CMAKE_CURRENT_LIST_DIR}/KoxInstallDir.cmake)
function(kox_udev_rules_dir out prefix)
  kox_install_dir(dir "${prefix}" "${KOX_UDEV_RULES_DIR}" "^/usr(/local)?$"
                  "${KOX_SYSTEM_UDEV_DIR}/rules.d" lib/udev/rules.d)
  set(${out} ${dir} PARENT_SCOPE)
endfunction()
