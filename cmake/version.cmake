# The version the programs print: the project version, plus what
# `git describe` says when the sources are a git checkout (so a build from a
# work tree names its commit). Written at configure time; ./test.sh and
# ./run.sh configure on every run.
find_package(Git QUIET)
set(ORVEX_GIT_DESCRIBE "")
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" describe --always --dirty --tags
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE ORVEX_GIT_DESCRIBE
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET)
endif()
set(ORVEX_VERSION_TEXT "${PROJECT_VERSION}")
if(ORVEX_GIT_DESCRIBE)
  string(APPEND ORVEX_VERSION_TEXT " (${ORVEX_GIT_DESCRIBE})")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/orvex_version.h.in" "${PROJECT_BINARY_DIR}/generated/orvex_version.h" @ONLY)
