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

# waypost_cc_test(NAME n SRCS ... [DEPS ...] [LABELS ...] [ENV ...])
# A GoogleTest binary linked against the static library, registered with CTest.
function(waypost_cc_test)
  if(NOT WAYPOST_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(WP "" "NAME" "SRCS;DEPS;LABELS;ENV" ${ARGN})
  add_executable(${WP_NAME} ${WP_SRCS})
  target_compile_options(${WP_NAME} PRIVATE ${WAYPOST_WARNINGS})
  target_compile_definitions(${WP_NAME} PRIVATE
    WAYPOST_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    WAYPOST_BINARY_DIR="${PROJECT_BINARY_DIR}")
  target_link_libraries(${WP_NAME} PRIVATE waypost_static GTest::gtest GTest::gmock GTest::gtest_main ${WP_DEPS})
  add_test(NAME ${WP_NAME} COMMAND ${WP_NAME})
  set_tests_properties(${WP_NAME} PROPERTIES
    LABELS "${WP_LABELS}"
    ENVIRONMENT "QUORIN_INSTALL=${PROJECT_SOURCE_DIR};WAYPOST_ENGINE_CACHE_DIR=${PROJECT_BINARY_DIR}/engine-cache;${WP_ENV}"
    TIMEOUT 300)
endfunction()
