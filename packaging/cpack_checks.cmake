# Read by cpack before it packages. The window looks for its help file under the prefix it was built for,
# so a package that installs into /usr must come from a build made for /usr.
if(NOT CPACK_VELKOR_BUILD_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
  message(FATAL_ERROR "this build is for ${CPACK_VELKOR_BUILD_PREFIX}, the package installs into "
                      "${CPACK_PACKAGING_INSTALL_PREFIX}: make the package with scripts/package.sh")
endif()
