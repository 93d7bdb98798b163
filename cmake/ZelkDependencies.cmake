# Third-party libraries, all from Debian packages (scripts/install-deps.sh).
# Each is exposed as an imported target so subsystem folders only name it.

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(BZip2 REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(Boost 1.74 REQUIRED COMPONENTS system)

pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
add_library(Zelk::cryptopp ALIAS PkgConfig::CRYPTOPP)

pkg_check_modules(TINYXML2 REQUIRED IMPORTED_TARGET tinyxml2)
add_library(Zelk::tinyxml2 ALIAS PkgConfig::TINYXML2)

pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
add_library(Zelk::libsecret ALIAS PkgConfig::LIBSECRET)

# Debian's CMake package for OpenImageIO names tool binaries that the -dev
# package does not ship, so it is found through pkg-config.
pkg_check_modules(OIIO REQUIRED IMPORTED_TARGET OpenImageIO)
add_library(Zelk::openimageio ALIAS PkgConfig::OIIO)

# WebSocket++ and stb are header-only.
find_path(WEBSOCKETPP_INCLUDE_DIR websocketpp/client.hpp REQUIRED)
add_library(Zelk::websocketpp INTERFACE IMPORTED)
target_include_directories(Zelk::websocketpp INTERFACE ${WEBSOCKETPP_INCLUDE_DIR})
target_link_libraries(Zelk::websocketpp INTERFACE Boost::system OpenSSL::SSL Threads::Threads)

find_path(STB_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb REQUIRED)
add_library(Zelk::stb INTERFACE IMPORTED)
target_include_directories(Zelk::stb INTERFACE ${STB_INCLUDE_DIR})

# The off-screen renderers: EGL (Mesa's surfaceless platform headless, X11
# when a display is given), OpenGL through GLVND, libpng for the engine's
# frames.
find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)
find_package(PNG REQUIRED)
