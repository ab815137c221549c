# Debian packages, one per install component (`cpack -G DEB` in the build
# tree; scripts/check-deb.sh builds, installs and runs them):
#   libwaypost0     "runtime": the shared libraries and every private file
#                   installed beside them (the script prelude, the engine
#                   module); no GUI toolkit
#   libwaypost-debugtool0
#                   "debugtool": the Proxy Debug Tool's dialog (wxWidgets)
#   libwaypost-dev  "dev": headers, the .so links, pkg-config, the CMake package
#   waypost         "cli": waypost, waypost-debug, manual pages, completions
#   waypost-gio     "gio": GIO's proxy resolver module "waypost"
#   waypost-libproxy
#                   "libproxy": libproxy.so.1 over Waypost, in a private folder
# A file installed in no component would be in no package: check-deb.sh fails
# on one.
#
# Configure with -DCMAKE_INSTALL_PREFIX=/usr for a package: the library folder
# (lib/<triplet>) and the paths the manual pages name follow from the prefix.

set(WAYPOST_PACKAGE_MAINTAINER "Waypost developers <waypost@localhost.invalid>"
  CACHE STRING "The Maintainer field of the Debian packages")

set(CPACK_PACKAGE_NAME waypost)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Waypost")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL runtime debugtool dev cli gio libproxy python)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${WAYPOST_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Run-time dependencies from the ELF files themselves (dpkg-shlibdeps, which
# CPack runs with the `file` program); our own
# libraries are found in the build tree and depended on by component below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS
  ${PROJECT_BINARY_DIR}/waypost ${PROJECT_BINARY_DIR}/waypost/debugtool)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libwaypost0)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file (libwaypost0 and libwaypost-debugtool0 hold shared objects),
# so that packages built against them get their dependencies from
# dpkg-shlibdeps too.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# What the library loads on first use (dlopen), which dpkg-shlibdeps cannot
# see: GIO when it first reads GNOME's settings, libcrypto on its first NTLM
# message, libcurl on the C interface's first download, libidn2 on the first
# name beyond ASCII.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libglib2.0-0, libssl3, libcurl4, libidn2-0")
# Negotiate (Kerberos) proxy authentication loads MIT's GSS-API on its first
# handshake; without it that handshake fails with a line that says so.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "libgssapi-krb5-2")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
  "Finds the proxy a user's browser would use for a URL: library
 Waypost answers, for a URL, which proxy the user's browser would use or
 whether the connection is direct, the way the browser would: Internet
 Explorer's registry values, Netscape's and Mozilla's prefs.js, the desktop's
 settings, exclusion lists and proxy auto-config scripts (run in SpiderMonkey).
 It also builds NTLM and Negotiate (Kerberos) proxy-authentication messages.
 .
 This package holds the shared libraries and the script prelude they need.")

set(CPACK_DEBIAN_DEBUGTOOL_PACKAGE_NAME libwaypost-debugtool0)
set(CPACK_DEBIAN_DEBUGTOOL_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_DEBUGTOOL_DEPENDS runtime)
set(CPACK_COMPONENT_DEBUGTOOL_DESCRIPTION
  "Finds the proxy a user's browser would use for a URL: Proxy Debug Tool
 The Proxy Debug Tool dialog (CProxyDebugDlg, wxWidgets on GTK 3) for support
 engineers: detection from a chosen browser and a connection test through a
 proxy, every step shown. Kept apart from libwaypost0 so that a program which
 only asks for proxies needs no GUI toolkit.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libwaypost-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# Its .so links and CMake package name both libraries.
set(CPACK_COMPONENT_DEV_DEPENDS runtime debugtool)
# The Proxy Debug Tool's dialog header includes wxWidgets' headers.
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "libwxgtk3.2-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION
  "Finds the proxy a user's browser would use for a URL: development files
 The headers, the pkg-config file (waypost) and the CMake package
 (find_package(Waypost)) for building programs against libwaypost.")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME waypost)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION net)
set(CPACK_COMPONENT_CLI_DEPENDS runtime debugtool)
# The tools load libcurl on their first download (dlopen), which
# dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libcurl4")
set(CPACK_COMPONENT_CLI_DESCRIPTION
  "Finds the proxy a user's browser would use for a URL: command-line tools
 waypost answers from the shell which proxy a browser would use for a URL,
 what a proxy auto-config script says, and whether a connection through a
 proxy works; --json gives machine-readable answers. waypost-debug opens the
 Proxy Debug Tool dialog. With manual pages and bash and zsh completions.")

set(CPACK_DEBIAN_GIO_PACKAGE_NAME waypost-gio)
set(CPACK_DEBIAN_GIO_PACKAGE_SECTION net)
set(CPACK_COMPONENT_GIO_DEPENDS runtime)
set(CPACK_COMPONENT_GIO_DESCRIPTION
  "Finds the proxy a user's browser would use for a URL: GIO module
 GIO's proxy resolver \"waypost\": GLib and GTK programs (and Flatpak apps
 through the desktop portal) that call g_proxy_resolver_lookup get Waypost's
 answer. It ranks below the desktop's own resolvers (GNOME's, the portal's),
 so on GNOME it answers only when chosen with GIO_USE_PROXY_RESOLVER=waypost;
 elsewhere it ranks above libproxy's and the environment's.")

set(CPACK_DEBIAN_LIBPROXY_PACKAGE_NAME waypost-libproxy)
set(CPACK_DEBIAN_LIBPROXY_PACKAGE_SECTION libs)
set(CPACK_COMPONENT_LIBPROXY_DEPENDS runtime)
set(CPACK_COMPONENT_LIBPROXY_DESCRIPTION
  "Finds the proxy a user's browser would use for a URL: libproxy's interface
 A libproxy.so.1 with libproxy's functions and symbol versions that answers
 through Waypost, for libproxy's programs (the proxy tool, python3-libproxy,
 glib-networking's libproxy module, Qt, openconnect) without rebuilding them.
 It is installed in a folder of its own and never replaces the system's
 libproxy: a program uses it only when started with
 LD_LIBRARY_PATH=/usr/lib/<triplet>/waypost/libproxy.")

set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-waypost)
set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
set(CPACK_DEBIAN_PYTHON_PACKAGE_ARCHITECTURE all)
set(CPACK_COMPONENT_PYTHON_DEPENDS runtime)
set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-requests")
set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-socks")
set(CPACK_COMPONENT_PYTHON_DESCRIPTION
  "Finds the proxy a user's browser would use for a URL: Python package
 waypost.lookup(url) gives the proxies the user's browser would try for a URL,
 in order, and waypost.explain(url) how they were found; waypost.requests
 gives a requests session that uses them for each request, falling back to the
 next proxy when one cannot be reached. Pure Python over libwaypost's C
 interface.")

include(CPack)
