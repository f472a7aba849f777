# Installs the kernel with a CMake package: find_package(qirn) gives
# qirn::kernel, with the same include root as in the source tree.
include(CMakePackageConfigHelpers)

install(TARGETS qirn EXPORT qirnTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The headers the kernel's own sources share and callers never need: each
# is reached from no installed header, and Kernel.h leaves them out.
set(_qirn_internal_headers
  # The allocator's hooks for the memory tools (valgrind's headers), and the
  # threads' stocks of small blocks, the memory manager's own.
  core/VMemToolHooks.h core/VMemThreadCache.h
  # The calendar arithmetic and exact decimal seconds of times and durations.
  core/VTimeCalendar.h core/DecimalSeconds.h core/SaturatingMath.h
  # The ASCII ranks of collation, read from ICU's collators: the string
  # comparer's own; and the ICU converters behind the text converters, with
  # the shift states of the stateful sets they probe.
  core/platform/XLinuxASCIIOrder.h core/platform/XLinuxTextConverter.h
  core/platform/XLinuxShiftStates.h
  # The XML parser's bridge to Xerces, its text helper and the limits of a
  # parse with what they weigh (callers never link to Xerces), the XML
  # character filter and text sink of the
  # writers, the platform lists of localization files.
  bags_xml/SAX_Handlers.h bags_xml/XercesText.h bags_xml/XMLParseLimits.h
  bags_xml/XMLEntityReferences.h bags_xml/XMLExpansionBound.h
  bags_xml/XMLSourceEncoding.h bags_xml/XMLSourceSearch.h
  bags_xml/XMLChars.h bags_xml/XMLTextOut.h
  bags_xml/LocalizationPlatform.h
  # The POSIX file layer and the byte forms of file names: the platform
  # classes' own.
  files/platform/PosixFileOps.h files/platform/PosixFileOpsAt.h
  files/platform/XLinuxCopyLinks.h files/platform/XLinuxTemporaryFolder.h
  files/platform/XLinuxPathBytes.h
  # The clock of timed waits and the reading of /proc and /sys files.
  runtime/platform/XLinuxClock.h runtime/platform/XLinuxFiles.h
  # The links idle messages hold on idleables and the recycled blocks of
  # messages: the messaging sources' own.
  runtime/IdleableLink.h runtime/MessageBlocks.h
  # The reaper of launched children, the launcher's own.
  process/platform/XPosixChildReaper.h
  # The pure readers of the system's own texts (os-release, /proc, the
  # mount table).
  runtime/platform/XLinuxProcTexts.h runtime/platform/XLinuxMountTable.h
  # The slabs of one JSON reading and the one walk that releases a parsed
  # tree: the importer's and the containers' own.
  json/VJSONParseStore.h json/VJSONTreeRelease.h
  # The JSON text reader's byte scanning, UTF-8 decoding and numbers.
  json/VJSONImporterScan.h json/VJSONImporterUTF8.h json/VJSONImporterNumbers.h)

# _qirn_installed_headers: the headers installed, relative to kernel/.
file(GLOB_RECURSE _qirn_headers RELATIVE ${PROJECT_SOURCE_DIR}/kernel
  CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/kernel/*.h)
set(_qirn_installed_headers)
foreach(h IN LISTS _qirn_headers)
  if(h MATCHES "(^|/)tests/" OR h MATCHES "^testing/" OR h IN_LIST _qirn_internal_headers)
    continue()
  endif()
  list(APPEND _qirn_installed_headers ${h})
  get_filename_component(_dir ${h} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/kernel/${h}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qirn/${_dir})
endforeach()

install(EXPORT qirnTargets NAMESPACE qirn::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qirn)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/qirnConfig.cmake.in
  ${PROJECT_BINARY_DIR}/qirnConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qirn)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qirnConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qirnConfig.cmake
  ${PROJECT_BINARY_DIR}/qirnConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/qirn)
