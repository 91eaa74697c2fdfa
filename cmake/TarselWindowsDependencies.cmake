# What the MinGW-w64 build of tarsel.dll uses. Nothing here is committed:
# scripts/build-windows installs the toolchain and Wine, scripts/bootstrap
# fills the prefix (ONNX Runtime and stb headers, onnxruntime.dll), and the
# sources of JsonCpp, libyuv and libjpeg-turbo (Debian's) and GoogleTest
# (/usr/src) are compiled here for Windows.
find_package(Threads REQUIRED)

set(TARSEL_JSONCPP_SOURCE_DIR "" CACHE PATH "Unpacked JsonCpp source (scripts/build-windows fetches it)")
if(NOT EXISTS "${TARSEL_JSONCPP_SOURCE_DIR}/src/lib_json/json_value.cpp")
  message(FATAL_ERROR "TARSEL_JSONCPP_SOURCE_DIR does not hold JsonCpp's source: run scripts/build-windows")
endif()
add_library(tarsel_jsoncpp STATIC
  "${TARSEL_JSONCPP_SOURCE_DIR}/src/lib_json/json_reader.cpp"
  "${TARSEL_JSONCPP_SOURCE_DIR}/src/lib_json/json_value.cpp"
  "${TARSEL_JSONCPP_SOURCE_DIR}/src/lib_json/json_writer.cpp")
target_include_directories(tarsel_jsoncpp SYSTEM PUBLIC "${TARSEL_JSONCPP_SOURCE_DIR}/include")
target_include_directories(tarsel_jsoncpp PRIVATE "${TARSEL_JSONCPP_SOURCE_DIR}/src/lib_json")
set_target_properties(tarsel_jsoncpp PROPERTIES POSITION_INDEPENDENT_CODE ON)

# libyuv's portable and x86 rows; the other architectures' files compile to
# nothing here, and the JPEG decoder is not wanted.
file(GLOB TARSEL_LIBYUV_FOUND LIST_DIRECTORIES true "${TARSEL_DEPS_PREFIX}/src/libyuv-*")
list(SORT TARSEL_LIBYUV_FOUND)
list(POP_BACK TARSEL_LIBYUV_FOUND TARSEL_LIBYUV_NEWEST)
set(TARSEL_LIBYUV_SOURCE_DIR "${TARSEL_LIBYUV_NEWEST}" CACHE PATH "Unpacked libyuv source (scripts/bootstrap --windows fetches it)")
if(NOT EXISTS "${TARSEL_LIBYUV_SOURCE_DIR}/source/scale_argb.cc")
  message(FATAL_ERROR "TARSEL_LIBYUV_SOURCE_DIR does not hold libyuv's source: run scripts/bootstrap --windows")
endif()
file(GLOB TARSEL_LIBYUV_SOURCES "${TARSEL_LIBYUV_SOURCE_DIR}/source/*.cc")
list(FILTER TARSEL_LIBYUV_SOURCES EXCLUDE REGEX "mjpeg|_neon|_msa|_lsx|_lasx|_mmi|_rvv|_sme|_sve")
add_library(tarsel_yuv STATIC ${TARSEL_LIBYUV_SOURCES})
target_include_directories(tarsel_yuv SYSTEM PUBLIC "${TARSEL_LIBYUV_SOURCE_DIR}/include")
target_compile_options(tarsel_yuv PRIVATE -O2 -w)
set_target_properties(tarsel_yuv PROPERTIES POSITION_INDEPENDENT_CODE ON)

# libjpeg-turbo with its SIMD (NASM), the encoder the Linux build links from
# Debian: its static library, built by its own CMake with our toolchain.
file(GLOB TARSEL_LIBJPEG_TURBO_FOUND LIST_DIRECTORIES true "${TARSEL_DEPS_PREFIX}/src/libjpeg-turbo-*")
list(SORT TARSEL_LIBJPEG_TURBO_FOUND)
list(POP_BACK TARSEL_LIBJPEG_TURBO_FOUND TARSEL_LIBJPEG_TURBO_NEWEST)
set(TARSEL_LIBJPEG_TURBO_SOURCE_DIR "${TARSEL_LIBJPEG_TURBO_NEWEST}" CACHE PATH
  "Unpacked libjpeg-turbo source (scripts/bootstrap --windows fetches it)")
if(NOT EXISTS "${TARSEL_LIBJPEG_TURBO_SOURCE_DIR}/jcapimin.c")
  message(FATAL_ERROR "TARSEL_LIBJPEG_TURBO_SOURCE_DIR does not hold libjpeg-turbo's source: run scripts/bootstrap --windows")
endif()
find_program(TARSEL_NASM nasm PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
include(ExternalProject)
# Its configure runs in a folder of its own: the toolchain by full path.
get_filename_component(TARSEL_TOOLCHAIN_FILE "${CMAKE_TOOLCHAIN_FILE}" ABSOLUTE BASE_DIR "${CMAKE_SOURCE_DIR}")
set(TARSEL_LIBJPEG_TURBO_BUILD "${CMAKE_BINARY_DIR}/libjpeg-turbo")
ExternalProject_Add(tarsel_libjpeg_turbo_build
  SOURCE_DIR "${TARSEL_LIBJPEG_TURBO_SOURCE_DIR}"
  BINARY_DIR "${TARSEL_LIBJPEG_TURBO_BUILD}"
  CMAKE_ARGS
    "-DCMAKE_TOOLCHAIN_FILE=${TARSEL_TOOLCHAIN_FILE}"
    -DCMAKE_BUILD_TYPE=Release
    # Never installed; its default prefix is a Windows path.
    "-DCMAKE_INSTALL_PREFIX=${TARSEL_LIBJPEG_TURBO_BUILD}/unused"
    "-DCMAKE_ASM_NASM_COMPILER=${TARSEL_NASM}"
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=ON -DREQUIRE_SIMD=ON
    -DWITH_ARITH_DEC=OFF -DWITH_ARITH_ENC=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  BUILD_COMMAND "${CMAKE_COMMAND}" --build . --target jpeg-static
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS "${TARSEL_LIBJPEG_TURBO_BUILD}/libjpeg.a"
  LOG_CONFIGURE ON LOG_BUILD ON LOG_OUTPUT_ON_FAILURE ON)
add_library(tarsel_libjpeg STATIC IMPORTED GLOBAL)
set_target_properties(tarsel_libjpeg PROPERTIES IMPORTED_LOCATION "${TARSEL_LIBJPEG_TURBO_BUILD}/libjpeg.a")
# jconfig.h is written by its configure step.
file(MAKE_DIRECTORY "${TARSEL_LIBJPEG_TURBO_BUILD}")
target_include_directories(tarsel_libjpeg SYSTEM INTERFACE
  "${TARSEL_LIBJPEG_TURBO_SOURCE_DIR}" "${TARSEL_LIBJPEG_TURBO_BUILD}")
add_dependencies(tarsel_libjpeg tarsel_libjpeg_turbo_build)

find_path(TARSEL_STB_INCLUDE_DIR stb_image_resize2.h
  PATHS "${TARSEL_DEPS_PREFIX}/include/stb" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(tarsel_stb INTERFACE)
target_include_directories(tarsel_stb SYSTEM INTERFACE "${TARSEL_STB_INCLUDE_DIR}")

# ONNX Runtime's headers only: onnxruntime.dll is loaded at the first model
# load, by full path, from the folder of tarsel.dll.
find_path(TARSEL_ORT_INCLUDE_DIR onnxruntime_cxx_api.h
  PATHS "${TARSEL_DEPS_PREFIX}/include/onnxruntime" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
add_library(tarsel_onnxruntime INTERFACE)
target_include_directories(tarsel_onnxruntime SYSTEM INTERFACE "${TARSEL_ORT_INCLUDE_DIR}")
find_file(TARSEL_ORT_DLL onnxruntime.dll
  PATHS "${TARSEL_DEPS_PREFIX}/bin/win32" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# The models are generated by the build machine's Python.
find_program(TARSEL_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)

# Everything that runs under Wine sits in one folder, beside tarsel.dll.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
