# The agent server the program runs: its binary is installed by scripts/install-deps into
# agent/node_modules and linked as binaries/opencode beside the executable; resources/ (the
# agent's plug-ins) is copied beside it. Developer builds also find both in this build tree
# from the test program, which lives one folder further down.
set(QUORVIL_AGENT_BIN ${PROJECT_SOURCE_DIR}/agent/node_modules/opencode-linux-x64/bin/opencode)
if(NOT EXISTS ${QUORVIL_AGENT_BIN})
  message(WARNING "The agent server is not installed (${QUORVIL_AGENT_BIN}): run scripts/install-deps")
endif()

file(GLOB_RECURSE QUORVIL_RESOURCE_FILES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*)
set(QUORVIL_RESOURCES_STAMP ${PROJECT_BINARY_DIR}/resources.stamp)
add_custom_command(
  OUTPUT ${QUORVIL_RESOURCES_STAMP}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/resources
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/resources ${PROJECT_BINARY_DIR}/resources
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PROJECT_BINARY_DIR}/opencode-prompts
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PROJECT_SOURCE_DIR}/resources/opencode-prompts
          ${PROJECT_BINARY_DIR}/opencode-prompts
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/binaries
  COMMAND ${CMAKE_COMMAND} -E create_symlink ${QUORVIL_AGENT_BIN} ${PROJECT_BINARY_DIR}/binaries/opencode
  COMMAND ${CMAKE_COMMAND} -E touch ${QUORVIL_RESOURCES_STAMP}
  DEPENDS ${QUORVIL_RESOURCE_FILES}
  COMMENT "Placing the agent server and the resources beside the executable"
  VERBATIM)
add_custom_target(quorvil_agent_files ALL DEPENDS ${QUORVIL_RESOURCES_STAMP})

# `make install`: <prefix>/lib/quorvil/binaries/opencode and <prefix>/share/quorvil (with the
# prompt documents in <prefix>/share/quorvil/opencode-prompts).
install(PROGRAMS ${QUORVIL_AGENT_BIN} DESTINATION ${CMAKE_INSTALL_LIBDIR}/quorvil/binaries RENAME opencode)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvil)
