# Small helpers in the manner of abseil's absl_cc_library / absl_cc_test:
# every folder lists its sources and dependencies explicitly.

# Warnings are errors only where we ask for it (CI and developers turn
# WAYPOST_WERROR on): a packager's compiler or flags must never break the build
# on a warning we have not seen yet.
set(WAYPOST_WARNINGS -Wall -Wextra)
if(WAYPOST_WERROR)
  list(APPEND WAYPOST_WARNINGS -Werror)
endif()
# CWaypost's destructor is exported and not virtual by contract, while the
# class has a virtual diagnostics member; owners delete the exact type.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  list(APPEND WAYPOST_WARNINGS -Wno-delete-non-abstract-non-virtual-dtor)
endif()

# waypost_cc_library(NAME n SRCS ... [DEPS ...] [PUBLIC_DEPS ...])
# Builds an OBJECT library "waypost_<n>"; the shared library and the static
# test library are both made of these objects.
function(waypost_cc_library)
  cmake_parse_arguments(WP "" "NAME" "SRCS;DEPS;PUBLIC_DEPS" ${ARGN})
  set(target waypost_${WP_NAME})
  add_library(${target} OBJECT ${WP_SRCS})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_options(${target} PRIVATE ${WAYPOST_WARNINGS})
  target_compile_definitions(${target} PRIVATE WAYPOST_BUILDING_LIBRARY)
  if(WP_DEPS)
    target_link_libraries(${target} PRIVATE ${WP_DEPS})
  endif()
  if(WP_PUBLIC_DEPS)
    target_link_libraries(${target} PUBLIC ${WP_PUBLIC_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY WAYPOST_OBJECT_LIBRARIES ${target})
endfunction()

# What every test process is given: the prelude's folder (the source tree)
# and a start-up cache of the build's own, never the user's.
# GSettings from memory: the Firefox reading reads GSettings in every session,
# and the default backend (dconf) would read the machine's own settings.
set(WAYPOST_TEST_ENVIRONMENT
  "QUORIN_INSTALL=${PROJECT_SOURCE_DIR}"
  "WAYPOST_ENGINE_CACHE_DIR=${PROJECT_BINARY_DIR}/engine-cache"
  "GSETTINGS_BACKEND=memory")

# waypost_cc_test(NAME n SRCS ... [DEPS ...] [LABELS ...] [ENV ...] [SHARED] [XVFB])
# A GoogleTest binary registered with CTest. By default it links the static
# library and GoogleTest's main; SHARED links only DEPS (the shared
# libraries, as hosts do, and a main of the caller's choice). XVFB runs it
# under its own X server.
function(waypost_cc_test)
  if(NOT WAYPOST_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(WP "SHARED;XVFB" "NAME" "SRCS;DEPS;LABELS;ENV" ${ARGN})
  add_executable(${WP_NAME} ${WP_SRCS})
  target_compile_options(${WP_NAME} PRIVATE ${WAYPOST_WARNINGS})
  target_compile_definitions(${WP_NAME} PRIVATE
    WAYPOST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    WAYPOST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(WP_SHARED)
    target_link_libraries(${WP_NAME} PRIVATE ${WP_DEPS} GTest::gtest GTest::gmock)
  else()
    target_link_libraries(${WP_NAME} PRIVATE waypost_static GTest::gtest GTest::gmock GTest::gtest_main ${WP_DEPS})
  endif()
  if(WP_XVFB)
    add_test(NAME ${WP_NAME} COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-xvfb.sh $<TARGET_FILE:${WP_NAME}>)
  else()
    add_test(NAME ${WP_NAME} COMMAND ${WP_NAME})
  endif()
  set_tests_properties(${WP_NAME} PROPERTIES
    LABELS "${WP_LABELS}"
    ENVIRONMENT "${WAYPOST_TEST_ENVIRONMENT};${WP_ENV}"
    TIMEOUT 300)
endfunction()
