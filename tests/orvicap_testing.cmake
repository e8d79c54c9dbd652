# SPDX-FileCopyrightText: 2026 The orvicap developers
# SPDX-License-Identifier: MIT
# Test registration for every subsystem.
#
# orvicap_add_qtest(NAME <name> SOURCES <files...> LIBS <targets...>
#                   [SESSION] [NO_SECRET_SERVICE] [PLATFORM <qpa>] [TIMEOUT <s>]
#                   [SESSION_ARGS <args...>] [ENV <VAR=value...>] [EXECUTABLE <target>])
#   A Qt Test executable with its own HOME, XDG directories and TMPDIR.
#   Without SESSION it runs offscreen and has no display and no bus at all.
#   SESSION runs it inside a private desktop session (X server, window
#   manager, session bus, accessibility bus, unlocked keyring);
#   NO_SECRET_SERVICE gives it the session with a bus that has no secret
#   store. A session test runs with QT_QPA_PLATFORM=offscreen unless PLATFORM
#   names another platform (xcb for the real X server); the test's own
#   ENVIRONMENT property or a -platform argument can still override it.
#   SESSION_ARGS go to run-in-session (--screen, --monitor, --no-shm); ENV
#   adds to the test's environment. EXECUTABLE runs a test executable
#   declared before (no SOURCES, no LIBS) under this NAME, in another session.
#   Labelled with the subsystem (the folder under tests/), plus "session".
#
# orvicap_add_desktop_test(NAME <name> SCRIPT <file.py> [NO_SECRET_SERVICE]
#                          [TIMEOUT <s>] [BINARY <target>] [ARGS <args...>]
#                          [SESSION_ARGS <args...>] [ENV <VAR=value...>])
#   A Python unittest script (run by the system Python) that drives the real
#   orvicap binary (or BINARY) on xcb inside a private desktop session through
#   tests/desktop/orvidesk.py. Gets ORVICAP_BINARY and PYTHONPATH; labelled
#   "desktop" and the subsystem.
#
# Each test may leave screenshots and logs in ORVICAP_TEST_OUTPUT, which is
# <build>/tests/<subsystem>/<name>.out.

find_program(ORVICAP_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(ORVICAP_SESSION_WRAPPER ${CMAKE_CURRENT_LIST_DIR}/desktop/run-in-session)
set(ORVICAP_DESKTOP_HELPERS ${CMAKE_CURRENT_LIST_DIR}/desktop)

# The subsystem a test belongs to: the folder under tests/ it is declared in.
function(_orvicap_test_subsystem out)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "/.*" "" sub "${rel}")
  if(sub STREQUAL "" OR sub MATCHES "^\\.\\.")
    set(sub tests)
  endif()
  set(${out} ${sub} PARENT_SCOPE)
endfunction()

function(orvicap_add_qtest)
  cmake_parse_arguments(T "SESSION;NO_SECRET_SERVICE" "NAME;TIMEOUT;PLATFORM;EXECUTABLE"
                        "SOURCES;LIBS;SESSION_ARGS;ENV" ${ARGN})
  if(NOT T_EXECUTABLE)
    set(T_EXECUTABLE ${T_NAME})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test orvicap_build ${T_LIBS})
  endif()
  _orvicap_test_subsystem(sub)
  set(labels ${sub})
  if(T_SESSION OR T_NO_SECRET_SERVICE)
    set(wrapper_args)
    if(T_NO_SECRET_SERVICE)
      list(APPEND wrapper_args --no-secret-service)
    endif()
    if(T_PLATFORM)
      list(APPEND wrapper_args --platform ${T_PLATFORM})
    endif()
    list(APPEND wrapper_args ${T_SESSION_ARGS})
    list(APPEND labels session)
  else()
    set(wrapper_args --isolate-only --platform offscreen)
  endif()
  add_test(NAME ${T_NAME}
           COMMAND ${ORVICAP_SESSION_WRAPPER} ${wrapper_args}
                   --output-dir ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.out -- $<TARGET_FILE:${T_EXECUTABLE}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set(env QT_QPA_PLATFORM=offscreen ${T_ENV})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${labels}"
                       ENVIRONMENT "${env}")
endfunction()

function(orvicap_add_desktop_test)
  cmake_parse_arguments(T "NO_SECRET_SERVICE" "NAME;SCRIPT;TIMEOUT;BINARY" "ARGS;SESSION_ARGS;ENV"
                        ${ARGN})
  if(NOT T_BINARY)
    set(T_BINARY orvicap)
  endif()
  if(NOT TARGET ${T_BINARY})
    message(WARNING "desktop test ${T_NAME} not registered: there is no target ${T_BINARY}")
    return()
  endif()
  _orvicap_test_subsystem(sub)
  set(wrapper_args --platform xcb)
  if(T_NO_SECRET_SERVICE)
    list(APPEND wrapper_args --no-secret-service)
  endif()
  list(APPEND wrapper_args ${T_SESSION_ARGS})
  add_test(NAME ${T_NAME}
           COMMAND ${ORVICAP_SESSION_WRAPPER} ${wrapper_args}
                   --output-dir ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.out --
                   ${ORVICAP_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/${T_SCRIPT} ${T_ARGS})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 180)
  endif()
  set(env ORVICAP_BINARY=$<TARGET_FILE:${T_BINARY}> PYTHONPATH=${ORVICAP_DESKTOP_HELPERS}
          PYTHONDONTWRITEBYTECODE=1 ${T_ENV})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "desktop;${sub}"
                       ENVIRONMENT "${env}")
endfunction()

# orvicap_add_fuzz_test(NAME <name> SOURCES <files...> CORPUS <dir> [RUNS <n>])
#   A libFuzzer target built by clang with -fsanitize=fuzzer and ASan + UBSan, apart from the
#   main build's compiler; SOURCES are absolute paths, built with the project's includes, and
#   every header beside them counts as a dependency. The test replays the seed inputs in CORPUS,
#   then fuzzes RUNS inputs more (default 100000, at most 60 s) in a fresh working corpus; an
#   input that fails is kept in <build>/tests/<subsystem>/<name>.out. Labelled "fuzz". Left out, with a note, where clang cannot build a fuzzer.
find_program(ORVICAP_CLANGXX NAMES clang++)
if(ORVICAP_CLANGXX AND NOT DEFINED ORVICAP_CLANG_FUZZER)
  set(probe ${CMAKE_BINARY_DIR}/fuzzer-probe.cpp)
  file(WRITE ${probe} "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }\n")
  execute_process(COMMAND ${ORVICAP_CLANGXX} -fsanitize=fuzzer,address,undefined ${probe}
                          -o ${CMAKE_BINARY_DIR}/fuzzer-probe
                  RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
  if(probe_result EQUAL 0)
    set(ORVICAP_CLANG_FUZZER ON CACHE INTERNAL "clang builds libFuzzer targets")
  else()
    set(ORVICAP_CLANG_FUZZER OFF CACHE INTERNAL "clang builds libFuzzer targets")
  endif()
endif()

function(orvicap_add_fuzz_test)
  cmake_parse_arguments(T "" "NAME;CORPUS;RUNS" "SOURCES" ${ARGN})
  if(NOT ORVICAP_CLANG_FUZZER)
    message(STATUS "fuzz test ${T_NAME} left out: clang++ with libFuzzer not found")
    return()
  endif()
  if(NOT T_RUNS)
    set(T_RUNS 100000)
  endif()
  set(headers)
  foreach(source ${T_SOURCES})
    get_filename_component(dir ${source} DIRECTORY)
    file(GLOB beside ${dir}/*.h)
    list(APPEND headers ${beside})
  endforeach()
  list(REMOVE_DUPLICATES headers)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME})
  add_custom_command(OUTPUT ${out}
                     COMMAND ${ORVICAP_CLANGXX} -std=c++20 -O1 -g -fno-omit-frame-pointer
                             -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
                             -I${PROJECT_SOURCE_DIR} ${T_SOURCES} -o ${out}
                     DEPENDS ${T_SOURCES} ${headers}
                     COMMENT "Building fuzz target ${T_NAME} with clang"
                     VERBATIM)
  add_custom_target(${T_NAME}_build ALL DEPENDS ${out})
  # A failing input is kept with the test's other output.
  set(artifacts ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.out/)
  add_test(NAME ${T_NAME}
           COMMAND sh -c "mkdir -p \"$2\" && work=$(mktemp -d) && \"$0\" -runs=${T_RUNS} -max_total_time=60 -max_len=4096 -print_final_stats=1 -artifact_prefix=\"$2\" \"$work\" \"$1\"; rc=$?; rm -rf \"$work\"; exit $rc"
                   ${out} ${T_CORPUS} ${artifacts})
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT 180 LABELS "fuzz")
endfunction()
