# Debian packages of the installed components (cmake/Install.cmake), made with CPack from a build
# configured with the prefix /usr:
#
#   cmake -S . -B build/deb -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
#     -DCHS_BUILD_TESTS=OFF -DCHS_BUILD_BENCH=OFF
#   cmake --build build/deb && (cd build/deb && cpack -G DEB)
#
#   libcommunication-history0      component runtime: the platform libraries and the plug-in
#   libcommunication-history-dev   component dev: headers, link names, CMake package, pkg-config
#   history-console                component console: the console host, its man page and completion
#
# Each package carries its Debian copyright file and changelog. (CPack indents the lines after
# a description's first line.) Dependencies on other packages
# come from dpkg-shlibdeps; those between the three are on the same version.
set(CHS_PACKAGE_MAINTAINER "Communication History Maintainers <maintainers@communication-history.example>"
  CACHE STRING "Maintainer field of the Debian packages")
set(CHS_COPYRIGHT "2027 The communication-history authors" CACHE STRING "Copyright holders named in the Debian copyright file")
# The changelog's date is the release's (CHS_RELEASE_EPOCH).
set(chs_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
set(ENV{SOURCE_DATE_EPOCH} ${CHS_RELEASE_EPOCH})
string(TIMESTAMP CHS_RELEASE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(ENV{SOURCE_DATE_EPOCH} "${chs_saved_epoch}")
set(CHS_PACKAGE_RELEASE 1)
set(CHS_PACKAGE_VERSION ${PROJECT_VERSION}-${CHS_PACKAGE_RELEASE})

set(chs_runtime_package libcommunication-history${CHS_SOVERSION})
set(chs_dev_package libcommunication-history-dev)
set(chs_console_package history-console)

# Copyright and changelog, per package as Debian wants them (share/doc/<package>/).
set(chs_debian_dir ${CMAKE_BINARY_DIR}/debian)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${chs_debian_dir}/copyright @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${chs_debian_dir}/changelog.Debian @ONLY)
file(REMOVE ${chs_debian_dir}/changelog.Debian.gz)
execute_process(COMMAND gzip -9n -k ${chs_debian_dir}/changelog.Debian RESULT_VARIABLE chs_gzip_result)
if(NOT chs_gzip_result EQUAL 0)
  message(FATAL_ERROR "gzip could not compress the Debian changelog")
endif()
set(chs_packaged_components runtime dev)
if(TARGET history-console)
  list(APPEND chs_packaged_components console)
endif()
foreach(component ${chs_packaged_components})
  install(FILES ${chs_debian_dir}/copyright ${chs_debian_dir}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${chs_${component}_package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME communication-history)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${CHS_PACKAGE_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${chs_packaged_components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${CHS_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CHS_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SOURCE communication-history)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform libraries are found by dpkg-shlibdeps in the build tree; being private, they give
# no shared-library dependency of their own (the packages depend on each other instead).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CHS_BUILD_PRIVATE_LIBDIR})
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${chs_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "communication-history plug-in and its platform libraries
The communication-history plug-in keeps the call and recent-chat history of a
calls-and-chat client in a per-user SQLite file and publishes it to the client
as observable lists. This package holds the plug-in module and the platform
libraries it runs on (services framework, history store, logger, core
utilities, system monitor, embedding host), in a directory of their own.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${chs_dev_package})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "communication-history plug-in - development files
Headers, link names, the CMake package (CommunicationHistory) and the
pkg-config files (communication-history-<library>) for building a host of the
communication-history plug-in against the installed platform libraries.")

set(CPACK_DEBIAN_CONSOLE_PACKAGE_NAME ${chs_console_package})
set(CPACK_DEBIAN_CONSOLE_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_CONSOLE_DEPENDS runtime)
set(CPACK_COMPONENT_CONSOLE_DESCRIPTION
  "console host of the communication-history plug-in
history-console loads the communication-history plug-in as a client does and
drives it from an interactive shell, a script or a built-in demo; it also
inspects a history file read-only. history-web shows the plug-in's live call
and chat lists as a local web page.")

include(CPack)
