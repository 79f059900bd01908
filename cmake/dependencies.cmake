# Every library comes from Debian's packages (see scripts/install-deps).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.81.0 EXACT CONFIG REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(CURL REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(DBUS REQUIRED IMPORTED_TARGET dbus-1)
# The window list of an X11 desktop (which programs show which windows), and its screen:
# the monitors (RandR), images through shared memory, the pointer's image (XFixes) and the
# windows' own pixels (Composite).
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb xcb-shm xcb-randr xcb-composite xcb-xfixes)
# The GTK shell hears the pointer's button releases that the window manager's grab keeps from
# its windows through XInput 2's raw events, on GDK's own Xlib display.
pkg_check_modules(XI REQUIRED IMPORTED_TARGET x11 xi)
# The participant reader reads the browsers' accessibility trees over AT-SPI; only its
# backend's file sees the headers (CMakeLists.txt).
pkg_check_modules(ATSPI REQUIRED atspi-2)
# A hand-off opens in the desktop's handler of an agent app's URL scheme, found and started
# through GIO; only its backend's file sees the headers (CMakeLists.txt).
pkg_check_modules(GIO_UNIX REQUIRED gio-unix-2.0)
find_package(tomlplusplus 3.3 REQUIRED)
# The time-zone rules of the system's tzdata, read by the calendar's all-day dates.
find_library(QUORVIL_DATE_TZ_LIBRARY NAMES date-tz REQUIRED)
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc)
pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
# Summary Markdown: cmark-gfm; its .pc file links the extensions library too.
pkg_check_modules(CMARK_GFM REQUIRED IMPORTED_TARGET libcmark-gfm)
# The desktop shell; only src/shell includes these headers.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKIT2GTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
# The tray's menu over D-Bus (com.canonical.dbusmenu), served beside our StatusNotifierItem.
pkg_check_modules(DBUSMENU REQUIRED IMPORTED_TARGET dbusmenu-glib-0.4)
# GModule's flags export every symbol of the program for plug-ins looked up by name; nothing
# here is, and a program exporting all of its symbols makes the loader search them at each start.
get_target_property(QUORVIL_WEBKIT_LINK_OPTIONS PkgConfig::WEBKIT2GTK INTERFACE_LINK_OPTIONS)
list(REMOVE_ITEM QUORVIL_WEBKIT_LINK_OPTIONS "-Wl,--export-dynamic")
set_target_properties(PkgConfig::WEBKIT2GTK PROPERTIES INTERFACE_LINK_OPTIONS "${QUORVIL_WEBKIT_LINK_OPTIONS}")

add_library(quorvil_deps INTERFACE)
target_link_libraries(quorvil_deps INTERFACE
  Boost::headers OpenSSL::SSL OpenSSL::Crypto nlohmann_json::nlohmann_json
  fmt::fmt spdlog::spdlog CURL::libcurl PkgConfig::UUID PkgConfig::RE2 PkgConfig::LIBSECRET PkgConfig::ICU PkgConfig::PULSE PkgConfig::DBUS PkgConfig::XCB PkgConfig::XI
  tomlplusplus::tomlplusplus PkgConfig::BROTLIENC PkgConfig::BROTLIDEC PkgConfig::CMARK_GFM ZLIB::ZLIB PNG::PNG
  PkgConfig::GTK3 PkgConfig::WEBKIT2GTK PkgConfig::DBUSMENU ${QUORVIL_DATE_TZ_LIBRARY}
  Threads::Threads)
