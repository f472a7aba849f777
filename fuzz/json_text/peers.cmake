# nlohmann-json (installed for the benchmarks): strict acceptance compared.
find_package(nlohmann_json 3 QUIET)
if(nlohmann_json_FOUND)
  target_link_libraries(${target} PRIVATE nlohmann_json::nlohmann_json)
  target_compile_definitions(${target} PRIVATE QIRN_FUZZ_PEER_NLOHMANN_JSON=1)
endif()
