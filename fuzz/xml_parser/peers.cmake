# libxml2 (installed for the benchmarks): what a handler receives compared
# with its SAX view.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(FUZZ_LIBXML2 QUIET IMPORTED_TARGET libxml-2.0)
  if(FUZZ_LIBXML2_FOUND)
    list(APPEND peer_libraries PkgConfig::FUZZ_LIBXML2)
    list(APPEND peer_definitions QIRN_FUZZ_PEER_LIBXML2=1)
  endif()
endif()
