# Read by CPack once per generator (CPACK_PROJECT_CONFIG_FILE). The archive
# packs the `release` component as it is; the Debian package takes everything
# the system layout installs (component `plugin`, whatever joins it) plus
# Debian's own files, under /usr, with the binaries stripped.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL plugin debian)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY OFF)
endif()
