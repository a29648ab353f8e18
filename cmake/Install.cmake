# What `cmake --install` puts where (GNU install directories under the prefix), by component:
#
#   runtime  lib/communication-history/          the platform libraries, versioned (lib<name>.so.0)
#            lib/communication-history/plugins/  the plug-in module, loaded by hosts by its name
#   dev      lib/communication-history/          the link names (lib<name>.so)
#            include/communication-history/      every public header, under one include prefix
#            lib/cmake/CommunicationHistory/     the CMake package (CommunicationHistory::<library>)
#            lib/pkgconfig/                      one pkg-config file per platform library
#   console  bin/history-console                 the console host, when it is built, with its man
#            share/man/man1/, share/bash-completion/completions/   page and bash completion
#            bin/history-web                     the web view host, when it is built
#
# The platform libraries have generic names, so they live in a directory of the project's own
# rather than in the libdir itself; installed binaries find them relative to themselves ($ORIGIN),
# never in the build tree, and hosts through a RUNPATH of their own (docs/embedding.md).
# `cmake --install <build> --component <name>` installs one of them; cmake/Packaging.cmake makes
# one Debian package of each.
include(CMakePackageConfigHelpers)

get_property(chs_libraries GLOBAL PROPERTY CHS_INSTALLED_LIBRARIES)
install(TARGETS ${chs_libraries} chs_platform_headers chs_objectmodel_base chs_objectmodel_headers chs_plugin_headers
  EXPORT CommunicationHistoryTargets
  LIBRARY DESTINATION ${CHS_INSTALL_PRIVATE_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  INCLUDES DESTINATION ${CHS_INSTALL_INCLUDEDIR})

install(TARGETS CommunicationHistoryService LIBRARY DESTINATION ${CHS_INSTALL_PLUGINDIR} COMPONENT runtime
  NAMELINK_SKIP)

if(TARGET history-console)
  file(RELATIVE_PATH bin_to_libdir /${CMAKE_INSTALL_BINDIR} /${CHS_INSTALL_PRIVATE_LIBDIR})
  set_target_properties(history-console PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_libdir}")
  install(TARGETS history-console RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console)

  # The man page is made from the program's own --help and --version, so it follows the option
  # table; the bash completion reads the options from --help the same way.
  find_program(CHS_HELP2MAN help2man)
  if(CHS_HELP2MAN)
    set(chs_man_page ${CMAKE_BINARY_DIR}/man/history-console.1)
    add_custom_command(OUTPUT ${chs_man_page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${CHS_RELEASE_EPOCH}
              ${CHS_HELP2MAN} --no-info --section=1 --name=${CHS_CONSOLE_SUMMARY} --output=${chs_man_page}
              $<TARGET_FILE:history-console>
      COMMAND gzip -9nf ${chs_man_page}
      DEPENDS history-console
      COMMENT "Making the man page of history-console"
      VERBATIM)
    add_custom_target(history-console-man ALL DEPENDS ${chs_man_page}.gz)
    install(FILES ${chs_man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT console)
  else()
    message(WARNING "help2man was not found: history-console is installed without its man page")
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/hosts/console/completion/history-console
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT console)
endif()

if(TARGET history-web)
  file(RELATIVE_PATH bin_to_libdir /${CMAKE_INSTALL_BINDIR} /${CHS_INSTALL_PRIVATE_LIBDIR})
  set_target_properties(history-web PROPERTIES INSTALL_RPATH "$ORIGIN/${bin_to_libdir}")
  install(TARGETS history-web RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT console)
endif()

# Public headers: what the libraries and the plug-in promise. The object model's implementation
# headers and the store's test hooks stay in the source tree.
set(chs_source_root ${PROJECT_SOURCE_DIR})
foreach(header_dir
    platform/support/include
    platform/mivologger/include
    platform/nerracoreutils/include
    platform/systemmonitor/include
    platform/servicesframework/include
    hosts/embedded/include
    services/communicationhistoryservice/include)
  install(DIRECTORY ${chs_source_root}/${header_dir}/ DESTINATION ${CHS_INSTALL_INCLUDEDIR} COMPONENT dev)
endforeach()
foreach(header_dir
    platform/objectmodel/include
    services/communicationhistoryservice/generated/include)
  install(DIRECTORY ${chs_source_root}/${header_dir}/ DESTINATION ${CHS_INSTALL_INCLUDEDIR}
    COMPONENT dev PATTERN "*Impl.h" EXCLUDE
    PATTERN "ObserverFanOut.h" EXCLUDE)
endforeach()
install(DIRECTORY ${chs_source_root}/platform/mivocommunicationhistory/include/ DESTINATION ${CHS_INSTALL_INCLUDEDIR}
  COMPONENT dev PATTERN testing EXCLUDE)

# The CMake package: find_package(CommunicationHistory CONFIG) gives CommunicationHistory::<library>
# targets and CommunicationHistory_PLUGIN_DIR.
set(chs_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/CommunicationHistory)
install(EXPORT CommunicationHistoryTargets NAMESPACE CommunicationHistory:: DESTINATION ${chs_cmake_dir} COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/CommunicationHistoryConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/CommunicationHistoryConfig.cmake
  INSTALL_DESTINATION ${chs_cmake_dir}
  PATH_VARS CHS_INSTALL_PLUGINDIR)
# 0.x releases share the SONAME major 0, so any 0.y satisfies a request for 0.y or older.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/CommunicationHistoryConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/CommunicationHistoryConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/CommunicationHistoryConfigVersion.cmake
  DESTINATION ${chs_cmake_dir} COMPONENT dev)

# pkg-config files, relocatable: the prefix is found from the file's own place, so an install with
# `cmake --install --prefix` elsewhere than the configured prefix still gives the right paths.
set(chs_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH chs_pkgconfig_to_prefix /${chs_pkgconfig_dir} /)
string(REGEX REPLACE "/$" "" chs_pkgconfig_to_prefix "${chs_pkgconfig_to_prefix}")

# chs_pkgconfig(LIBRARY DESCRIPTION [REQUIRES library ...])
function(chs_pkgconfig library description)
  cmake_parse_arguments(ARG "" "" "REQUIRES" ${ARGN})
  string(TOLOWER "communication-history-${library}" PC_NAME)
  set(PC_REQUIRES "")
  foreach(required ${ARG_REQUIRES})
    string(TOLOWER "communication-history-${required}" required_name)
    list(APPEND PC_REQUIRES "${required_name} = ${PROJECT_VERSION}")
  endforeach()
  list(JOIN PC_REQUIRES ", " PC_REQUIRES)
  set(PC_LIBRARY ${library})
  set(PC_DESCRIPTION ${description})
  configure_file(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/library.pc.in ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${PC_NAME}.pc @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/pkgconfig/${PC_NAME}.pc DESTINATION ${chs_pkgconfig_dir} COMPONENT dev)
endfunction()

chs_pkgconfig(MivoSupport "Locking primitives and the listener registry of the communication-history platform")
chs_pkgconfig(mivologger "Logging of the communication-history platform")
chs_pkgconfig(NerraCoreUtils "Core utilities (history files, tasks, text) of the communication-history platform"
  REQUIRES mivologger)
chs_pkgconfig(SystemMonitor "System monitor (power events) of the communication-history platform"
  REQUIRES mivologger)
chs_pkgconfig(ServicesFramework "Services framework (factory, dispatchers, client services) of the communication-history platform"
  REQUIRES MivoSupport NerraCoreUtils mivologger)
chs_pkgconfig(mivocommunicationhistory "The SQLite history store of the communication-history platform"
  REQUIRES MivoSupport NerraCoreUtils mivologger)
chs_pkgconfig(EmbeddedHost "Embedding host of the communication-history plug-in"
  REQUIRES ServicesFramework SystemMonitor NerraCoreUtils mivologger)
