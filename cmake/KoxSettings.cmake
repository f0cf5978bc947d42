# Build settings that end up in the library as constants.
set(KOX_DOC_BASE_URL "https://docs.kox-readers.org" CACHE STRING
    "Scheme and host of the reader documentation site; prefix of every documentation link")

# The address is pasted into C string literals and prefixed to every link: only
# http(s), a host, an optional port and path, no trailing '/'.
if(NOT KOX_DOC_BASE_URL MATCHES "^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%/-]*[A-Za-z0-9._~%-])?$")
  message(FATAL_ERROR "KOX_DOC_BASE_URL must be http(s)://host[:port][/path] without a trailing '/' "
                      "(got \"${KOX_DOC_BASE_URL}\")")
endif()
