# Build settings that end up in the library as constants.
set(KOX_DOC_BASE_URL "https://docs.kox-readers.org" CACHE STRING
    "Scheme and host of the reader documentation site; prefix of every documentation link")
