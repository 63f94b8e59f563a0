# Read by cpack for each generator. The .deb also carries what only a
# Debian package has, the lintian overrides (component debian_package, left
# out of cmake --install and of the tarball): one package of both
# components.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL Unspecified debian_package)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
endif()
