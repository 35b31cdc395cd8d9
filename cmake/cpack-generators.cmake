# Read by cpack for each generator. The Debian package takes only the component laid out for
# the system's folders, rooted at /; the archives take the plain install as it is.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL debian)
  set(CPACK_PACKAGING_INSTALL_PREFIX /)
  # With VEXO_STATIC_LINK the programs need no shared library of the system.
  if(NOT CPACK_VEXO_STATIC_LINK)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()
