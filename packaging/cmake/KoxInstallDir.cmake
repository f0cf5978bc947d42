# kox_install_dir(<out> <prefix> <chosen> <system-prefixes> <system-dir> <under-prefix>):
# where files that another program reads from its own directory go for an
# install into <prefix>: the user's <chosen> directory when set (relative:
# under the prefix), else <system-dir> when the prefix matches the regular
# expression <system-prefixes>, else <prefix>/<under-prefix>. Used when
# configuring and again when installing, as `cmake --install --prefix` may
# pick another prefix.
function(kox_install_dir out prefix chosen system_prefixes system_dir under_prefix)
  if(chosen)
    set(dir ${chosen})
    if(NOT IS_ABSOLUTE "${dir}")
      set(dir "${prefix}/${dir}")
    endif()
  elseif(prefix MATCHES "${system_prefixes}")
    set(dir ${system_dir})
  else()
    set(dir "${prefix}/${under_prefix}")
  endif()
  set(${out} ${dir} PARENT_SCOPE)
endfunction()
