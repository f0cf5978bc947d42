# Where the PC/SC handler's files go. pcscd reads only its own driver
# directory and reader.conf.d: an install into /usr goes there, any other
# prefix keeps both below itself (<prefix>/lib/pcsc/drivers,
# <prefix>/etc/reader.conf.d), so that an install into a scratch or home
# prefix writes nothing outside it. KOX_PCSC_DROPDIR and KOX_PCSC_CONFDIR,
# when set, are used whatever the prefix (a relative path: under it).
#
# Used when configuring (the handler's destination and run path) and again
# when installing, since `cmake --install --prefix` may pick another prefix.
# Reads KOX_PCSC_SYSTEM_CONFDIR (pkg-config's serialconfdir).

# kox_pcsc_confdir(<out> <prefix>): the reader.conf.d directory for <prefix>.
include(${CMAKE_CURRENT_LIST_DIR}/KoxInstallDir.cmake)
function(kox_pcsc_confdir out prefix)
  kox_install_dir(dir "${prefix}" "${KOX_PCSC_CONFDIR}" "^/usr/?$" "${KOX_PCSC_SYSTEM_CONFDIR}"
                  etc/reader.conf.d)
  set(${out} ${dir} PARENT_SCOPE)
endfunction()

# kox_pcsc_dropdir(<out> <prefix>): the driver directory for <prefix>. By
# default pcscd's own one taken relative to /usr (lib/pcsc/drivers), which
# an install into /usr turns back into pcscd's directory.
function(kox_pcsc_dropdir out prefix)
  if(KOX_PCSC_DROPDIR)
    set(dir ${KOX_PCSC_DROPDIR})
  else()
    set(dir ${KOX_PCSC_DEFAULT_RELATIVE_DROPDIR})
  endif()
  if(NOT IS_ABSOLUTE "${dir}")
    set(dir "${prefix}/${dir}")
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()
