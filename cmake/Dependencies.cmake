# System libraries (Debian packages) and ONNX Runtime from the dependency cache.
find_package(PkgConfig REQUIRED)
find_package(JUCE CONFIG REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(DOREZ_JUCE_SYSTEM REQUIRED IMPORTED_TARGET
    flac vorbisfile vorbisenc vorbis ogg libpng libjpeg zlib
    x11 xext xinerama xrandr xcursor xcomposite freetype2 fontconfig alsa jack)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(LIBAV REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

find_library(MP3LAME_LIBRARY mp3lame REQUIRED)
find_path(MP3LAME_INCLUDE_DIR lame/lame.h REQUIRED)
add_library(dorez::mp3lame UNKNOWN IMPORTED)
set_target_properties(dorez::mp3lame PROPERTIES
    IMPORTED_LOCATION "${MP3LAME_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${MP3LAME_INCLUDE_DIR}")

if(DEFINED ENV{XDG_CACHE_HOME})
    set(DOREZ_DEPS_DIR "$ENV{XDG_CACHE_HOME}/dorez-deps")
else()
    set(DOREZ_DEPS_DIR "$ENV{HOME}/.cache/dorez-deps")
endif()
set(ONNXRUNTIME_ROOT "${DOREZ_DEPS_DIR}/onnxruntime-1.29.0" CACHE PATH "Unpacked ONNX Runtime (scripts/bootstrap)")
if(EXISTS "${ONNXRUNTIME_ROOT}/lib/libonnxruntime.so.1")
    add_library(dorez::onnxruntime SHARED IMPORTED)
    set_target_properties(dorez::onnxruntime PROPERTIES
        IMPORTED_LOCATION "${ONNXRUNTIME_ROOT}/lib/libonnxruntime.so.1"
        IMPORTED_SONAME "libonnxruntime.so.1"
        INTERFACE_INCLUDE_DIRECTORIES "${ONNXRUNTIME_ROOT}/include")
    list(APPEND CMAKE_BUILD_RPATH "${ONNXRUNTIME_ROOT}/lib")
    list(APPEND CMAKE_INSTALL_RPATH "${ONNXRUNTIME_ROOT}/lib")
else()
    # Only analysis/neural needs it; everything else still configures and builds.
    message(WARNING "ONNX Runtime not found in ${ONNXRUNTIME_ROOT}: the neural models are left out (run scripts/bootstrap)")
endif()
