# The front end (ui/, TypeScript + Vite) is built by `npm ci && npm run build` as part of the
# build and compressed into the asset table that is linked into the executable. `npm ci`
# runs again only when the lock file changes, the web build only when a ui/ source changes.
find_program(QUORVIL_NODE node REQUIRED)
find_program(QUORVIL_NPM npm REQUIRED)
execute_process(COMMAND ${QUORVIL_NODE} --version OUTPUT_VARIABLE QUORVIL_NODE_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE "^v" "" QUORVIL_NODE_VERSION "${QUORVIL_NODE_VERSION}")
if(QUORVIL_NODE_VERSION VERSION_LESS 20.19)
  message(FATAL_ERROR "The front end needs Node.js 20.19 or later; found ${QUORVIL_NODE_VERSION}")
endif()

set(QUORVIL_UI_DIR ${PROJECT_SOURCE_DIR}/ui)
set(QUORVIL_UI_DIST ${PROJECT_BINARY_DIR}/ui-dist)
set(QUORVIL_UI_STAMP ${PROJECT_BINARY_DIR}/ui-dist.stamp)
set(QUORVIL_NPM_CI_STAMP ${QUORVIL_UI_DIR}/node_modules/.quorvil-npm-ci.stamp)
set(QUORVIL_ASSET_DIR ${PROJECT_BINARY_DIR}/generated/assets)

file(GLOB_RECURSE QUORVIL_UI_SOURCES CONFIGURE_DEPENDS ${QUORVIL_UI_DIR}/src/* ${QUORVIL_UI_DIR}/public/*)
list(APPEND QUORVIL_UI_SOURCES ${QUORVIL_UI_DIR}/index.html ${QUORVIL_UI_DIR}/vite.config.ts
     ${QUORVIL_UI_DIR}/tsconfig.json ${QUORVIL_UI_DIR}/package.json)

add_custom_command(
  OUTPUT ${QUORVIL_NPM_CI_STAMP}
  COMMAND ${QUORVIL_NPM} ci --no-audit --no-fund --loglevel=error
  COMMAND ${CMAKE_COMMAND} -E touch ${QUORVIL_NPM_CI_STAMP}
  DEPENDS ${QUORVIL_UI_DIR}/package.json ${QUORVIL_UI_DIR}/package-lock.json
  WORKING_DIRECTORY ${QUORVIL_UI_DIR}
  COMMENT "Installing the front end's npm packages"
  VERBATIM)

add_custom_command(
  OUTPUT ${QUORVIL_UI_STAMP}
  COMMAND ${QUORVIL_NPM} run --silent build -- --outDir ${QUORVIL_UI_DIST} --emptyOutDir --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${QUORVIL_UI_STAMP}
  DEPENDS ${QUORVIL_NPM_CI_STAMP} ${QUORVIL_UI_SOURCES}
  WORKING_DIRECTORY ${QUORVIL_UI_DIR}
  COMMENT "Building the front end"
  VERBATIM)

# The generator runs on the build machine; it is built without the sanitizers.
add_executable(quorvil_asset_table_gen ${PROJECT_SOURCE_DIR}/tools/asset_table_gen.cpp)
target_link_libraries(quorvil_asset_table_gen PRIVATE PkgConfig::BROTLIENC OpenSSL::Crypto Threads::Threads)
target_compile_options(quorvil_asset_table_gen PRIVATE -Wall -Wextra)

add_custom_command(
  OUTPUT ${QUORVIL_ASSET_DIR}/asset_table_data.cpp ${QUORVIL_ASSET_DIR}/asset_table.bin
  COMMAND quorvil_asset_table_gen ${QUORVIL_UI_DIST} ${QUORVIL_ASSET_DIR}
  DEPENDS quorvil_asset_table_gen ${QUORVIL_UI_STAMP}
  COMMENT "Compressing the front end into the asset table"
  VERBATIM)
set_source_files_properties(${QUORVIL_ASSET_DIR}/asset_table_data.cpp PROPERTIES
  OBJECT_DEPENDS ${QUORVIL_ASSET_DIR}/asset_table.bin
  SKIP_PRECOMPILE_HEADERS ON)

# The ui unit tests (Vitest) run with the others.
function(quorvil_add_ui_tests)
  add_test(NAME ui_unit COMMAND ${QUORVIL_NPM} test --silent WORKING_DIRECTORY ${QUORVIL_UI_DIR})
endfunction()

# The translation catalogs are shared: the front end imports them, and the native side (menus
# it builds itself) reads the same files, embedded in table order.
set(QUORVIL_CATALOG_CODES en zh-CN es fr de ko ja ru pt-BR zh-HK it id)
set(QUORVIL_CATALOG_DIR ${QUORVIL_UI_DIR}/src/i18n/locales)
set(QUORVIL_CATALOG_SOURCE ${PROJECT_BINARY_DIR}/generated/translation_catalogs_data.cpp)
list(TRANSFORM QUORVIL_CATALOG_CODES PREPEND ${QUORVIL_CATALOG_DIR}/ OUTPUT_VARIABLE QUORVIL_CATALOG_FILES)
list(TRANSFORM QUORVIL_CATALOG_FILES APPEND .json)
list(JOIN QUORVIL_CATALOG_CODES "," QUORVIL_CATALOG_CODES_ARG)
add_custom_command(
  OUTPUT ${QUORVIL_CATALOG_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DOUT=${QUORVIL_CATALOG_SOURCE} -DDIR=${QUORVIL_CATALOG_DIR}
          -DCODES=${QUORVIL_CATALOG_CODES_ARG} -P ${PROJECT_SOURCE_DIR}/cmake/embed_catalogs.cmake
  DEPENDS ${QUORVIL_CATALOG_FILES} ${PROJECT_SOURCE_DIR}/cmake/embed_catalogs.cmake
  COMMENT "Embedding the translation catalogs"
  VERBATIM)
set_source_files_properties(${QUORVIL_CATALOG_SOURCE} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)

# A JSON file of a package `npm ci` installs, compiled in as the source generated/<name>.cpp
# by cmake/<script>; the source's path goes into `out_var`.
function(quorvil_embed_package_json out_var name json script comment)
  set(source ${PROJECT_BINARY_DIR}/generated/${name}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND ${CMAKE_COMMAND} -DOUT=${source} -DIN=${json} -P ${PROJECT_SOURCE_DIR}/cmake/${script}
    DEPENDS ${QUORVIL_NPM_CI_STAMP} ${PROJECT_SOURCE_DIR}/cmake/${script}
    COMMENT "${comment}"
    VERBATIM)
  set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  set(${out_var} ${source} PARENT_SCOPE)
endfunction()

# The stop-word lists of the vocabulary memory's generic-word test, from stopwords-iso.
quorvil_embed_package_json(QUORVIL_STOP_WORDS_SOURCE stop_words_data
  ${QUORVIL_UI_DIR}/node_modules/stopwords-iso/stopwords-iso.json embed_stop_words.cmake
  "Embedding the stop-word lists")

# The Windows time-zone names of Outlook's all-day events and their IANA zones, from cldr-core.
quorvil_embed_package_json(QUORVIL_WINDOWS_ZONES_SOURCE windows_zones_data
  ${QUORVIL_UI_DIR}/node_modules/cldr-core/supplemental/windowsZones.json embed_windows_zones.cmake
  "Embedding the Windows time-zone table")
