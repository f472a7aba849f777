# nlohmann-json (installed for the benchmarks): strict acceptance compared.
find_package(nlohmann_json 3 QUIET)
if(nlohmann_json_FOUND)
  list(APPEND peer_libraries nlohmann_json::nlohmann_json)
  list(APPEND peer_definitions QIRN_FUZZ_PEER_NLOHMANN_JSON=1)
endif()
