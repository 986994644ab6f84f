# zk_install_pkg_config_file(<template> <file name>): installs a pkg-config
# file into <libdir>/pkgconfig. It is written at install time, so that its
# paths name the prefix installed into (cmake --install --prefix), not the
# one configured. In the template @ZK_PC_PREFIX@, @ZK_PC_LIBDIR@ and
# @ZK_PC_INCLUDEDIR@ stand for the installed folders, @PROJECT_VERSION@ for
# the version.
function(zk_install_pkg_config_file template name)
  set(code "set(ZK_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")\n")
  string(APPEND code "set(PROJECT_VERSION [[${PROJECT_VERSION}]])\n")
  foreach(folder LIBDIR INCLUDEDIR)
    set(dir "${CMAKE_INSTALL_${folder}}")
    if(IS_ABSOLUTE "${dir}")
      set(installed "${dir}")
    else()
      # Relative folders are written against the file's own prefix variable.
      set(installed "\${CMAKE_INSTALL_PREFIX}/${dir}")
      set(dir "\${prefix}/${dir}")
    endif()
    string(APPEND code "set(ZK_PC_${folder} [[${dir}]])\n")
    if(folder STREQUAL "LIBDIR")
      string(APPEND code "set(pc_file \"\$ENV{DESTDIR}${installed}/pkgconfig/${name}\")\n")
    endif()
  endforeach()
  string(APPEND code
    "message(STATUS \"Installing: \${pc_file}\")\n"
    "configure_file([[${template}]] \"\${pc_file}\" @ONLY)\n"
    "list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc_file}\")\n")
  install(CODE "${code}")
endfunction()
