# The module the web processes load (web_extension/): built into web-extensions/ beside the
# executable, where a build tree's program finds it, and installed to
# <prefix>/lib/quorvil/web-extensions, where the installed one does.
add_library(quorvil_web_extension MODULE
  ${PROJECT_SOURCE_DIR}/web_extension/engine_scavenger_extension.cpp
  ${PROJECT_SOURCE_DIR}/src/shell/engine_scavenger.cpp)
target_include_directories(quorvil_web_extension PRIVATE ${PROJECT_SOURCE_DIR}/src)
set_target_properties(quorvil_web_extension PROPERTIES
  OUTPUT_NAME quorvil-web-extension PREFIX "lib"
  LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/web-extensions
  CXX_VISIBILITY_PRESET hidden)
# Never with the sanitizers: the web processes that load it do not start with their run-time.
target_compile_options(quorvil_web_extension PRIVATE -Wall -Wextra $<$<BOOL:${QUORVIL_WERROR}>:-Werror>)
install(TARGETS quorvil_web_extension LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/quorvil/web-extensions)
