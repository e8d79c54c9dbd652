# Test registration for every subsystem.
#
# orvicap_add_qtest(NAME <name> SOURCES <files...> LIBS <targets...>
#                   [SESSION] [NO_SECRET_SERVICE] [TIMEOUT <s>])
#   A Qt Test executable. Runs offscreen with its own HOME, XDG_CONFIG_HOME and
#   TMPDIR. SESSION runs it inside a private desktop session (X server, window
#   manager, session bus, accessibility bus, unlocked keyring); NO_SECRET_SERVICE
#   gives it a session bus without any secret store.
#
# orvicap_add_desktop_test(NAME <name> SCRIPT <file.py> [NO_SECRET_SERVICE] [TIMEOUT <s>])
#   A Python test that drives the real orvicap binary inside a private desktop
#   session.

find_program(ORVICAP_SYSTEM_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(ORVICAP_SESSION_WRAPPER ${CMAKE_CURRENT_LIST_DIR}/desktop/run-in-session)

function(orvicap_add_qtest)
  cmake_parse_arguments(T "SESSION;NO_SECRET_SERVICE" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  set(cmd $<TARGET_FILE:${T_NAME}>)
  set(wrapper_args --isolate-only)
  if(T_SESSION OR T_NO_SECRET_SERVICE)
    set(wrapper_args)
  endif()
  if(T_NO_SECRET_SERVICE)
    list(APPEND wrapper_args --no-secret-service)
  endif()
  add_test(NAME ${T_NAME}
           COMMAND ${ORVICAP_SESSION_WRAPPER} ${wrapper_args}
                   --output-dir ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.out -- ${cmd})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
                       ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

function(orvicap_add_desktop_test)
  cmake_parse_arguments(T "NO_SECRET_SERVICE" "NAME;SCRIPT;TIMEOUT" "" ${ARGN})
  set(wrapper_args)
  if(T_NO_SECRET_SERVICE)
    list(APPEND wrapper_args --no-secret-service)
  endif()
  add_test(NAME ${T_NAME}
           COMMAND ${ORVICAP_SESSION_WRAPPER} ${wrapper_args}
                   --output-dir ${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}.out --
                   ${ORVICAP_SYSTEM_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/${T_SCRIPT})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 180)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
                       ENVIRONMENT "ORVICAP_BINARY=$<TARGET_FILE:orvicap>;PYTHONPATH=${CMAKE_CURRENT_LIST_DIR}/desktop;PYTHONDONTWRITEBYTECODE=1")
endfunction()
