# cmake --install: a prefix that runs from itself alone. Each rule names the
# Debian package its files go to (packaging/debian/build-debs installs one
# component per package): library (libtarsel1), development (libtarsel-dev),
# tools (tarsel-tools), python (python3-tarsel); licences, which the packages
# carry in their copyright files instead.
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
install(TARGETS tarsel LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library
  NAMELINK_COMPONENT development)
install(FILES include/tarsel/tarsel.h include/tarsel/tarsel_c.h include/tarsel/tarsel_common.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tarsel COMPONENT development)
# The Python package, where Debian's python3 looks (under /usr) and beside the
# library's folder for any other prefix; it finds the library from there.
install(DIRECTORY bindings/python/tarsel DESTINATION lib/python3/dist-packages COMPONENT python
  PATTERN "__pycache__" EXCLUDE)

# The ONNX Runtime release the library was linked against, under its soname.
get_filename_component(TARSEL_ORT_REAL "${TARSEL_ORT_LIBRARY}" REALPATH)
get_filename_component(TARSEL_ORT_REAL_NAME "${TARSEL_ORT_REAL}" NAME)
install(FILES "${TARSEL_ORT_REAL}" DESTINATION ${TARSEL_PRIVATE_LIBDIR} COMPONENT library)
install(CODE "file(CREATE_LINK \"${TARSEL_ORT_REAL_NAME}\"
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${TARSEL_PRIVATE_LIBDIR}/libonnxruntime.so.1\" SYMBOLIC)"
  COMPONENT library)

if(TARGET tarsel-host)
  # The model tools link ONNX Runtime: the library's private copy.
  file(RELATIVE_PATH _tarsel_bin_to_private "/${CMAKE_INSTALL_BINDIR}" "/${TARSEL_PRIVATE_LIBDIR}")
  set_target_properties(tarsel-host PROPERTIES INSTALL_RPATH "$ORIGIN/${_tarsel_bin_to_private}")
  install(TARGETS tarsel-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  install(FILES "${TARSEL_MODEL_DIR}/colour.onnx" tools/config-server/tarsel_config_server.py
    DESTINATION ${CMAKE_INSTALL_DATADIR}/tarsel COMPONENT tools)
endif()
if(TARGET tarsel-host AND NOT TARSEL_SANITIZE)
  # Its manual pages, made from the --help texts of the program just built,
  # so that they say what it says.
  set(TARSEL_MAN_DIR "${CMAKE_BINARY_DIR}/man")
  add_custom_command(OUTPUT "${TARSEL_MAN_DIR}/tarsel-host.1.gz"
    COMMAND "${TARSEL_DEBIAN_PYTHON}" "${PROJECT_SOURCE_DIR}/tools/tarsel-host/make_manpages.py"
      "$<TARGET_FILE:tarsel-host>" "${PROJECT_SOURCE_DIR}/packaging/debian/changelog" "${TARSEL_MAN_DIR}"
    DEPENDS tarsel-host "${PROJECT_SOURCE_DIR}/tools/tarsel-host/make_manpages.py"
      "${PROJECT_SOURCE_DIR}/packaging/debian/changelog"
    COMMENT "Writing the manual pages of tarsel-host")
  add_custom_target(tarsel_manpages ALL DEPENDS "${TARSEL_MAN_DIR}/tarsel-host.1.gz")
  install(DIRECTORY "${TARSEL_MAN_DIR}/" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools
    FILES_MATCHING PATTERN "*.1.gz")
endif()

# The package files find the prefix from where they lie, whatever the libdir.
file(RELATIVE_PATH TARSEL_CONFIG_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/cmake/tarsel" "/")
file(RELATIVE_PATH TARSEL_PKGCONFIG_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(cmake/package/tarselConfig.cmake.in "${CMAKE_BINARY_DIR}/package/tarselConfig.cmake" @ONLY)
write_basic_package_version_file("${CMAKE_BINARY_DIR}/package/tarselConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${CMAKE_BINARY_DIR}/package/tarselConfig.cmake"
  "${CMAKE_BINARY_DIR}/package/tarselConfigVersion.cmake"
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/tarsel COMPONENT development)
configure_file(cmake/package/tarsel.pc.in "${CMAKE_BINARY_DIR}/package/tarsel.pc" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/package/tarsel.pc" DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
  COMPONENT development)

# The licences of what the library ships or compiles in beside its own code.
install(FILES "${TARSEL_DEPS_PREFIX}/share/doc/onnxruntime/copyright"
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/licenses RENAME onnxruntime.txt OPTIONAL COMPONENT licenses)
install(FILES "${TARSEL_DEPS_PREFIX}/share/doc/stb/copyright"
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/licenses RENAME stb.txt OPTIONAL COMPONENT licenses)
install(DIRECTORY examples/minimal-host DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT development)
