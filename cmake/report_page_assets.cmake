# The visual report page's script and icon, and its fonts: the "-wght-normal" slices of the two
# font packages that `npm ci` installs, in the order of their wght.css, with their licences;
# compiled in by quorvil_report_page_assets_gen.
set(QUORVIL_REPORT_FONT_PACKAGES
    ${QUORVIL_UI_DIR}/node_modules/@fontsource-variable/plus-jakarta-sans
    ${QUORVIL_UI_DIR}/node_modules/@fontsource-variable/noto-sans-sc)
set(QUORVIL_REPORT_SCRIPT ${PROJECT_SOURCE_DIR}/src/templates/report_page_script.js)
set(QUORVIL_REPORT_ICON ${PROJECT_SOURCE_DIR}/src/templates/report_page_icon.png)
set(QUORVIL_REPORT_PAGE_ASSETS_SOURCE ${PROJECT_BINARY_DIR}/generated/report_page_assets_data.cpp)

add_executable(quorvil_report_page_assets_gen ${PROJECT_SOURCE_DIR}/tools/report_page_assets_gen.cpp)
target_compile_options(quorvil_report_page_assets_gen PRIVATE -Wall -Wextra)

add_custom_command(
  OUTPUT ${QUORVIL_REPORT_PAGE_ASSETS_SOURCE}
  COMMAND quorvil_report_page_assets_gen ${QUORVIL_REPORT_PAGE_ASSETS_SOURCE} ${QUORVIL_REPORT_SCRIPT}
          ${QUORVIL_REPORT_ICON} ${QUORVIL_REPORT_FONT_PACKAGES}
  DEPENDS quorvil_report_page_assets_gen ${QUORVIL_NPM_CI_STAMP} ${QUORVIL_REPORT_SCRIPT} ${QUORVIL_REPORT_ICON}
  COMMENT "Embedding the report page's script, icon and fonts"
  VERBATIM)
# The assembler reads the font files and the icon while it compiles the source.
set_source_files_properties(${QUORVIL_REPORT_PAGE_ASSETS_SOURCE} PROPERTIES
  OBJECT_DEPENDS "${QUORVIL_REPORT_ICON};${QUORVIL_NPM_CI_STAMP}"
  SKIP_PRECOMPILE_HEADERS ON)
