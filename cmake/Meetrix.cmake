# Shared build settings and helpers of the tree.

option(MEETRIX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(MEETRIX_WARNINGS -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wcast-align
    -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
option(MEETRIX_WERROR "Treat warnings as errors" ON)
if(MEETRIX_WERROR)
  list(APPEND MEETRIX_WARNINGS -Werror)
endif()

if(MEETRIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds every immediate sub-folder of DIR that has a CMakeLists.txt, so a new
# deliverable only adds its own folder.
function(meetrix_add_subdirs dir)
  set(base ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  if(NOT IS_DIRECTORY ${base})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${base} ${base}/*)
  list(SORT children)
  foreach(child ${children})
    if(EXISTS ${base}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# Applies the tree's warnings to a target of our own code.
function(meetrix_warnings target)
  target_compile_options(${target} PRIVATE ${MEETRIX_WARNINGS})
endfunction()

# meetrix_test(NAME name SOURCES ... [LIBS ...] [LABELS ...] [ENV ...])
# A GoogleTest executable beside the code it tests, registered test by test.
function(meetrix_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  meetrix_warnings(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  list(APPEND T_ENV "MEETRIX_BIN=${CMAKE_BINARY_DIR}/bin"
                    "MEETRIX_SOURCE=${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${T_NAME} DISCOVERY_TIMEOUT 120 PROPERTIES ${props}
                       TEST_LIST ${T_NAME}_TESTS)
  # A list-valued ENVIRONMENT passed through PROPERTIES reaches the discovered
  # tests split into one argument per entry, which keeps only the first; set
  # it from a script that runs after discovery instead.
  set(env_script ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_environment.cmake)
  file(WRITE ${env_script}
       "if(${T_NAME}_TESTS)\n"
       "  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES ENVIRONMENT [==[${T_ENV}]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_script})
endfunction()
