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
