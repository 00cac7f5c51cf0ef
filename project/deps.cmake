# Network projects talk to their servers through libcurl (Debian
# libcurl4-openssl-dev).
find_package(CURL REQUIRED)
target_link_libraries(${tgt} PUBLIC CURL::libcurl)

# The program-window tests of this folder press keys through the widget
# set's test library (it delivers shortcuts as the window system does).
qv_link_qttest(test_project_qt)

# Addresses and the edition of this build: one generated header, so a
# maker's build sets them on the command line instead of in the sources.
set(QV_SITE_URL "https://www.example.com/" CACHE STRING "International web site (with a trailing slash)")
set(QV_SITE_URL_GERMAN "https://www.example.com/de/" CACHE STRING "German web site")
set(QV_SITE_URL_RUSSIAN "https://www.example.com/ru/" CACHE STRING "Russian web site")
set(QV_FORWARDING_URL "https://www.example.com/forwarding.php?id=%d" CACHE STRING "Forwarding page of customised builds")
set(QV_HELP_URL "https://www.example.com/help/" CACHE STRING "Help pages")
set(QV_UPDATE_URL "https://www.example.com/update/" CACHE STRING "Update page")
set(QV_REASON_HELP_URL "https://www.example.com/help/reason.php?reason=%d" CACHE STRING "Help page of a start-up warning reason")
set(QV_CONTACT_MAIL "info@example.com" CACHE STRING "Contact mail address")
set(QV_EDITION "standard" CACHE STRING "Edition identifier")
configure_file(${CMAKE_SOURCE_DIR}/project/Unit_QuarVixSiteConfig.h.in
               ${CMAKE_BINARY_DIR}/generated/project/Unit_QuarVixSiteConfig.h @ONLY)
target_include_directories(${tgt} PUBLIC ${CMAKE_BINARY_DIR}/generated)
