# Read by cpack for each generator. The .deb also carries what only a
# Debian package has, the lintian overrides (component debian_package, left
# out of cmake --install and of the tarball): one package of both
# components. Every generator installs by component, so that cpack writes
# its staging lists as build/install_manifest_<component>.txt and leaves
# build/install_manifest.txt, the list of the last cmake --install, which
# the README's uninstall lines read.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_COMPONENTS_ALL Unspecified debian_package)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
else()
  set(CPACK_COMPONENTS_ALL Unspecified)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)  # as a tarball without components
endif()
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
