# The release version of qtsource, read from the one place it is written: the VERSION of
# `project(qtsource ...)` in the top-level CMakeLists.txt. The top-level project has it as
# PROJECT_VERSION already; the Windows project (scripts/windows) includes this file before its
# own project() so that the modules and the packages carry the same number.
#
# Sets QTSOURCE_VERSION, e.g. "0.1".
get_filename_component(_qtsource_top ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(STRINGS ${_qtsource_top}/CMakeLists.txt _qtsource_project_line
     REGEX "^project\\(qtsource[ \t]+VERSION[ \t]+[0-9.]+")
string(REGEX MATCH "VERSION[ \t]+([0-9.]+)" _qtsource_match "${_qtsource_project_line}")
if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no `project(qtsource VERSION ...)` line in ${_qtsource_top}/CMakeLists.txt")
endif()
set(QTSOURCE_VERSION ${CMAKE_MATCH_1})
