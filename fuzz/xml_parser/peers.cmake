# libxml2 (installed for the benchmarks): what a handler receives compared
# with its SAX view.
find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(FUZZ_LIBXML2 QUIET IMPORTED_TARGET libxml-2.0)
  if(FUZZ_LIBXML2_FOUND)
    target_link_libraries(${target} PRIVATE PkgConfig::FUZZ_LIBXML2)
    target_compile_definitions(${target} PRIVATE QIRN_FUZZ_PEER_LIBXML2=1)
  endif()
endif()
