# Build settings that end up in the library as constants.
set(KOX_DOC_BASE_URL "https://docs.kox-readers.org" CACHE STRING
    "Scheme and host of the reader documentation site; prefix of every documentation link")

# The address is pasted into C string literals and prefixed to every link: only
# http(s), a host, an optional port and path, no trailing '/'.
if(NOT KOX_DOC_BASE_URL MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%/-]*[A-Za-z0-9._~%-])?$")
  message(FATAL_ERROR "KOX_DOC_BASE_URL must be http(s)://host[:port][/path] without a trailing '/' "
                      "(got \"${KOX_DOC_BASE_URL}\")")
endif()

# The maker's web site, linked from the header of every traffic log page,
# with its icon and logo image.
set(KOX_MAKER_URL "https://www.kox-readers.org" CACHE STRING
    "Maker's web site, linked from the traffic log header")
set(KOX_MAKER_ICON_URL "https://www.kox-readers.org/favicon.ico" CACHE STRING
    "Icon of the traffic log pages")
set(KOX_MAKER_LOGO_URL "https://www.kox-readers.org/images/logo.svg" CACHE STRING
    "Logo image in the traffic log header")
# They are pasted into C string literals and HTML attributes.
foreach(setting KOX_MAKER_URL KOX_MAKER_ICON_URL KOX_MAKER_LOGO_URL)
  if(NOT ${setting} MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%/-]*)?$")
    message(FATAL_ERROR "${setting} must be http(s)://host[:port][/path] (got \"${${setting}}\")")
  endif()
endforeach()
