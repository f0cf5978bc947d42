# kox_udev_rules_dir(<out> <prefix>): where the udev rule goes for an install
# into <prefix>. Used when configuring (koxctl names the path) and again when
# installing, since `cmake --install --prefix` may pick another prefix.
# Reads KOX_UDEV_RULES_DIR (the user's choice; relative: under the prefix) and
# KOX_SYSTEM_UDEV_DIR (pkg-config's udevdir).
function(kox_udev_rules_dir out prefix)
  if(KOX_UDEV_RULES_DIR)
    set(dir ${KOX_UDEV_RULES_DIR})
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${prefix}/${dir}")
    endif()
  elseif(prefix STREQUAL "/usr" OR prefix STREQUAL "/usr/local")
    set(dir "${KOX_SYSTEM_UDEV_DIR}/rules.d")
  else()
    set(dir "${prefix}/lib/udev/rules.d")
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()
