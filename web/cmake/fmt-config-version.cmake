# Debian's version of the headers is the one installed; any asked-for version is accepted.
set(PACKAGE_VERSION_COMPATIBLE TRUE)
