# cmake --install: a prefix that runs from itself alone, and the Debian
# package CPack makes of it (scripts/release).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# ONNX Runtime is private to the library: in a folder of its own under the
# library folder, so it never stands in for (or clashes with) a system ONNX
# Runtime of the same soname.
set(TARSEL_PRIVATE_LIBDIR "${CMAKE_INSTALL_LIBDIR}/tarsel")
set_target_properties(tarsel PROPERTIES
  VERSION ${PROJECT_VERSION}
  SOVERSION ${PROJECT_VERSION_MAJOR}
  INSTALL_RPATH "$ORIGIN/tarsel")
install(TARGETS tarsel LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(FILES include/tarsel/tarsel.h include/tarsel/tarsel_c.h include/tarsel/tarsel_common.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarsel)
# The Python package, where Debian's python3 looks (under /usr) and beside the
# library's folder for any other prefix; it finds the library from there.
install(DIRECTORY bindings/python/tarsel DESTINATION lib/python3/dist-packages
  PATTERN "__pycache__" EXCLUDE)

# The ONNX Runtime release the library was linked against, under its soname.
get_filename_component(TARSEL_ORT_REAL "${TARSEL_ORT_LIBRARY}" REALPATH)
get_filename_component(TARSEL_ORT_REAL_NAME "${TARSEL_ORT_REAL}" NAME)
install(FILES "${TARSEL_ORT_REAL}" DESTINATION ${TARSEL_PRIVATE_LIBDIR})
install(CODE "file(CREATE_LINK \"${TARSEL_ORT_REAL_NAME}\"
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TARSEL_PRIVATE_LIBDIR}/libonnxruntime.so.1\" SYMBOLIC)")

if(TARGET tarsel-host)
  # The model tools link ONNX Runtime: the library's private copy.
  file(RELATIVE_PATH _tarsel_bin_to_private "/${CMAKE_INSTALL_BINDIR}" "/${TARSEL_PRIVATE_LIBDIR}")
  set_target_properties(tarsel-host PROPERTIES INSTALL_RPATH "$ORIGIN/${_tarsel_bin_to_private}")
  install(TARGETS tarsel-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES "${TARSEL_MODEL_DIR}/colour.onnx" tools/config-server/tarsel_config_server.py
    DESTINATION ${CMAKE_INSTALL_DATADIR}/tarsel)
endif()

# The package files find the prefix from where they lie, whatever the libdir.
file(RELATIVE_PATH TARSEL_CONFIG_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/cmake/tarsel" "/")
file(RELATIVE_PATH TARSEL_PKGCONFIG_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(cmake/package/tarselConfig.cmake.in "${CMAKE_BINARY_DIR}/package/tarselConfig.cmake" @ONLY)
write_basic_package_version_file("${CMAKE_BINARY_DIR}/package/tarselConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_BINARY_DIR}/package/tarselConfig.cmake"
  "${CMAKE_BINARY_DIR}/package/tarselConfigVersion.cmake"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarsel)
configure_file(cmake/package/tarsel.pc.in "${CMAKE_BINARY_DIR}/package/tarsel.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/package/tarsel.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The licences of what the library ships or compiles in beside its own code.
install(FILES "${TARSEL_DEPS_PREFIX}/share/doc/onnxruntime/copyright"
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/licenses RENAME onnxruntime.txt OPTIONAL)
install(FILES "${TARSEL_DEPS_PREFIX}/share/doc/stb/copyright"
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/licenses RENAME stb.txt OPTIONAL)
install(DIRECTORY examples/minimal-host DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package: the system's own libraries as dependencies, found by
# dpkg-shlibdeps from what the binaries link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarsel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "tarsel developers <tarsel@tarsel.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Scene monitoring of a game window, loaded into a host's process")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/src")
# The private ONNX Runtime is the package's own, not a dependency.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
# tarsel-host demo runs its own Xvfb and configuration server.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xvfb, python3")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
include(CPack)
