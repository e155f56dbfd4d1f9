# Shared build settings and helpers of the tree.

option(MEETRIX_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(MEETRIX_WARNINGS -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wcast-align
    -Wnull-dereference -Wformat=2 -Wimplicit-fallthrough)
# Warnings are errors in CI (.ci/run turns this on), not in a user's or a packager's build:
# another compiler or optimisation level raises false warnings of its own.
option(MEETRIX_WERROR "Treat warnings as errors" OFF)
if(MEETRIX_WERROR)
  list(APPEND MEETRIX_WARNINGS -Werror)
endif()

if(MEETRIX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# libFuzzer harnesses. The plain build runs them for a few seconds from a
# clang build of their own beside the tree (scripts/fuzz/run-fuzz.sh); a build
# configured with clang and -DMEETRIX_FUZZ=ON has them as targets.
option(MEETRIX_FUZZ "Build the libFuzzer harnesses (clang only)" OFF)
if(MEETRIX_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(MEETRIX_FUZZING ON)
else()
  set(MEETRIX_FUZZING OFF)
endif()
get_filename_component(MEETRIX_FUZZ_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/../scripts/fuzz/run-fuzz.sh
                       ABSOLUTE)
get_filename_component(MEETRIX_FUZZ_SUPPORT ${CMAKE_CURRENT_LIST_DIR}/../scripts/fuzz ABSOLUTE)
set(MEETRIX_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer)

# The fuzz build instruments all of our code for coverage and ASan, so the
# harnesses are guided through it (other packages' libraries are not). Our
# shared libraries then refer to runtime symbols that only the harness
# defines: they may keep undefined symbols in that build.
function(meetrix_fuzz_allow_undefined dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
      target_link_options(${target} PRIVATE -Wl,-z,undefs)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    meetrix_fuzz_allow_undefined(${subdir})
  endforeach()
endfunction()
if(MEETRIX_FUZZING)
  add_compile_options(-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer)
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR}
                 CALL meetrix_fuzz_allow_undefined ${CMAKE_SOURCE_DIR})
endif()

# In the fuzz build, also checks the calling folder's code for undefined
# behaviour.
function(meetrix_fuzz_instrument)
  if(MEETRIX_FUZZING)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined
                        -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  endif()
endfunction()

# meetrix_fuzz_harness(name SOURCES ... [LIBS ...] [INCLUDES ...] [FLAGS ...])
# A harness target of the fuzz build; FLAGS replace the default sanitizers.
function(meetrix_fuzz_harness name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;INCLUDES;FLAGS" ${ARGN})
  if(NOT MEETRIX_FUZZING)
    return()
  endif()
  if(NOT F_FLAGS)
    set(F_FLAGS ${MEETRIX_FUZZ_FLAGS})
  endif()
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${F_INCLUDES} ${MEETRIX_FUZZ_SUPPORT})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_compile_options(${name} PRIVATE ${F_FLAGS})
  target_link_options(${name} PRIVATE ${F_FLAGS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# meetrix_fuzz_run(NAME test SECONDS n CORPUS dir HARNESSES ... [OPTIONS ...])
# The plain build's test that builds HARNESSES with clang and runs each for
# SECONDS on CORPUS (see scripts/fuzz/run-fuzz.sh); skipped without clang.
function(meetrix_fuzz_run)
  cmake_parse_arguments(F "" "NAME;SECONDS;CORPUS" "HARNESSES;OPTIONS" ${ARGN})
  if(MEETRIX_FUZZ OR MEETRIX_SANITIZE)
    return()
  endif()
  add_test(NAME ${F_NAME}
           COMMAND bash ${MEETRIX_FUZZ_SCRIPT} ${F_SECONDS}
                   ${CMAKE_BINARY_DIR}/fuzz/${F_NAME} ${F_CORPUS} ${F_HARNESSES} -- ${F_OPTIONS})
  set_tests_properties(${F_NAME} PROPERTIES LABELS "no-sanitizer;fuzz" TIMEOUT 900
                                            SKIP_RETURN_CODE 77)
endfunction()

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
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} meetrix_testing GTest::gtest GTest::gtest_main
                                          GTest::gmock)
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

# meetrix_exports(target [SYMBOLS name...] [CXX name...] [MAP file])
# Only the named functions leave a deliverable's dynamic symbol table: a
# version script for a library, a dynamic list for a program (hidden
# visibility alone still lets the standard library's template code out). A
# test reads the built file with nm and fails on any other name, and on a
# listed name that is missing. Names may be shell patterns; C++ names are
# written demangled. MAP names a version script of the target's own instead.
set(MEETRIX_EXPORTS_CHECK ${CMAKE_CURRENT_LIST_DIR}/../scripts/check-exports.sh)
function(meetrix_exports target)
  cmake_parse_arguments(E "" "MAP" "SYMBOLS;CXX" ${ARGN})
  get_target_property(type ${target} TYPE)
  if(NOT E_MAP)
    set(body "")
    foreach(name ${E_SYMBOLS})
      string(APPEND body "    ${name};\n")
    endforeach()
    if(E_CXX)
      string(APPEND body "    extern \"C++\" {\n")
      foreach(name ${E_CXX})
        string(APPEND body "      \"${name}\";\n")
      endforeach()
      string(APPEND body "    };\n")
    endif()
    set(E_MAP ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports)
    if(type STREQUAL "EXECUTABLE")
      file(WRITE ${E_MAP} "{\n${body}};\n")
    else()
      file(WRITE ${E_MAP} "{\n  global:\n${body}  local: *;\n};\n")
    endif()
  endif()
  if(type STREQUAL "EXECUTABLE")
    target_link_options(${target} PRIVATE -Wl,--dynamic-list=${E_MAP})
    set(program --program)
  else()
    target_link_options(${target} PRIVATE -Wl,--version-script=${E_MAP})
    set(program "")
  endif()
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${E_MAP})
  add_test(NAME ${target}_exports COMMAND bash ${MEETRIX_EXPORTS_CHECK} ${program}
                                          $<TARGET_FILE:${target}> ${E_SYMBOLS} ${E_CXX})
endfunction()
