# Compiler warnings and sanitizers shared by every target of the project.
add_library(chs_options INTERFACE)
target_compile_options(chs_options INTERFACE -Wall -Wextra -Wpedantic)
if(CHS_WARNINGS_AS_ERRORS)
  target_compile_options(chs_options INTERFACE -Werror)
endif()
# Clang checks the lock annotations of support/ThreadAnnotations.h: a guarded member touched
# without its lock, a lock taken twice or left held, a REQUIRES not met by the caller.
if(CHS_THREAD_SAFETY_ANALYSIS)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CHS_THREAD_SAFETY_ANALYSIS needs clang")
  endif()
  target_compile_options(chs_options INTERFACE -Wthread-safety)
endif()

if(CHS_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(CHS_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT CHS_SANITIZE STREQUAL "")
  message(FATAL_ERROR "CHS_SANITIZE must be empty, address or thread")
endif()

# chs_public_headers(TARGET SCOPE DIR...): each DIR holds public headers of TARGET; consumers of
# the installed package find the same headers under the one include prefix (cmake/Install.cmake
# installs them there).
function(chs_public_headers target scope)
  list(TRANSFORM ARGN PREPEND "$<BUILD_INTERFACE:" OUTPUT_VARIABLE build_dirs)
  list(TRANSFORM build_dirs APPEND ">")
  target_include_directories(${target} ${scope} ${build_dirs} $<INSTALL_INTERFACE:${CHS_INSTALL_INCLUDEDIR}>)
  # The headers need C++20: a consumer gets it from the target, whatever its own standard setting.
  target_compile_features(${target} ${scope} cxx_std_20)
endfunction()

# chs_library(NAME DIR [DEPS ...]): a shared library built from DIR/src/*.cpp with public headers
# in DIR/include (when present), versioned with the project (SONAME lib<NAME>.so.<CHS_SOVERSION>) and
# installed with the package.
function(chs_library name dir)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;INCLUDES" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/src/*.cpp)
  add_library(${name} SHARED ${sources})
  add_library(CommunicationHistory::${name} ALIAS ${name})
  if(EXISTS ${dir}/include)
    chs_public_headers(${name} PUBLIC ${dir}/include)
  endif()
  target_include_directories(${name} PRIVATE ${dir}/src ${ARG_INCLUDES})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE chs_options ${ARG_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${CHS_SOVERSION}
    INSTALL_RPATH "$ORIGIN")
  set_property(GLOBAL APPEND PROPERTY CHS_INSTALLED_LIBRARIES ${name})
endfunction()

# chs_test(NAME DIR [DEPS ...]): one GoogleTest program from DIR/*Test.cpp (and helper .cpp files),
# each test discovered as its own CTest case so that it runs in a process of its own.
function(chs_test name dir)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${dir} ${PROJECT_SOURCE_DIR}/tests/common)
  target_link_libraries(${name} PRIVATE chs_options chs_testsupport GTest::gmock GTest::gtest_main ${ARG_DEPS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
endfunction()
