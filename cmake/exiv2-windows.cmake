# exiv2.exe beside the Windows programs in bin/: built once per build folder
# from the unpacked source of Debian's exiv2 package (scripts/build-windows
# fetches it), as one static program without the XMP toolkit, so that an XMP
# packet is kept byte for byte instead of being decoded and written anew. It
# links the same manifest as the programs, so that it opens every file name.
# The static library that it is made of, with its headers, is the target
# mirelta::exiv2lib, with which the engine reads photos to check them.
include(ExternalProject)

set(MIRELTA_EXIV2_SOURCE_DIR "" CACHE PATH "The unpacked exiv2 source that exiv2.exe is built from")
if(NOT EXISTS "${MIRELTA_EXIV2_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "MIRELTA_EXIV2_SOURCE_DIR must name the unpacked exiv2 source; "
                      "scripts/build-windows fetches it")
endif()

set(exiv2_prefix ${PROJECT_BINARY_DIR}/exiv2)
set(exiv2_build ${exiv2_prefix}/src/exiv2-build)
set(exiv2_library ${exiv2_build}/lib/libexiv2.a)
set(exiv2_manifest ${exiv2_prefix}/manifest.o)
add_custom_command(OUTPUT ${exiv2_manifest}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${exiv2_prefix}
  COMMAND ${CMAKE_RC_COMPILER} -I ${PROJECT_SOURCE_DIR}/resources -O coff
          ${PROJECT_SOURCE_DIR}/resources/mirelta.rc ${exiv2_manifest}
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/mirelta.rc ${PROJECT_SOURCE_DIR}/resources/mirelta.manifest
  COMMENT "Compiling the manifest for exiv2.exe")
add_custom_target(exiv2_manifest DEPENDS ${exiv2_manifest})

ExternalProject_Add(exiv2
  SOURCE_DIR ${MIRELTA_EXIV2_SOURCE_DIR}
  PREFIX ${exiv2_prefix}
  BINARY_DIR ${exiv2_build}
  CMAKE_ARGS
    -G Ninja
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
    -DCMAKE_BUILD_TYPE=Release
    # Optimised as Debian builds it (-O2), which also compiles faster than -O3.
    "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG"
    "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG"
    -DBUILD_SHARED_LIBS=OFF
    -DZLIB_USE_STATIC_LIBS=ON
    -DEXIV2_ENABLE_XMP=OFF
    -DEXIV2_ENABLE_NLS=OFF
    -DEXIV2_ENABLE_BMFF=ON
    -DEXIV2_ENABLE_VIDEO=ON
    -DEXIV2_ENABLE_DYNAMIC_RUNTIME=OFF
    -DEXIV2_BUILD_SAMPLES=OFF
    -DEXIV2_BUILD_UNIT_TESTS=OFF
    -DEXIV2_BUILD_DOC=OFF
    -DCMAKE_CXX_FLAGS=-Wno-deprecated-declarations
    "-DCMAKE_EXE_LINKER_FLAGS=-static ${exiv2_manifest}"
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target exiv2
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/bin/exiv2.exe ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/exiv2.exe
  BUILD_BYPRODUCTS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/exiv2.exe ${exiv2_library}
  DEPENDS exiv2_manifest
  USES_TERMINAL_CONFIGURE ON
  USES_TERMINAL_BUILD ON)

install(PROGRAMS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/exiv2.exe DESTINATION bin)

# exiv2's build writes exv_conf.h and exiv2lib_export.h beside its library;
# the folder must exist before then for the target's include path.
file(MAKE_DIRECTORY ${exiv2_build})
find_library(MIRELTA_MINGW_ZLIB NAMES libz.a REQUIRED)
find_package(Threads REQUIRED)
add_library(mirelta::exiv2lib STATIC IMPORTED GLOBAL)
set_target_properties(mirelta::exiv2lib PROPERTIES
  IMPORTED_LOCATION ${exiv2_library}
  INTERFACE_INCLUDE_DIRECTORIES "${MIRELTA_EXIV2_SOURCE_DIR}/include;${exiv2_build}"
  # The header exiv2lib_export.h of a static build wants this.
  INTERFACE_COMPILE_DEFINITIONS "exiv2lib_STATIC;WIN32_LEAN_AND_MEAN"
  # What exiv2lib links privately: zlib (PNG support), and Windows' own.
  INTERFACE_LINK_LIBRARIES "${MIRELTA_MINGW_ZLIB};psapi;ws2_32;shell32;Threads::Threads")
# Whatever compiles against the headers waits for the build that makes them.
add_dependencies(mirelta::exiv2lib exiv2)
