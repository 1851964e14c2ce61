# Install layout (FHS, under any prefix):
#   sbin/halvern-host                      the host
#   lib/halvern/libhwin32.so, HALVERNW.DLL the Windows directory
#   lib/halvern/system32/                  the System directory (the stand-ins)
#   share/man/man8/halvern-host.8          the manual page
#   share/doc/halvern/                     the example configuration
#   share/halvern/HALVERN.INI              the default configuration of a new base directory
# Run paths are relative ($ORIGIN), so the tree works wherever it is put:
# the host finds libhwin32.so, and through it the Windows directory and the
# module, from its own location. Nothing else is on the system's library
# path, and the test stand-ins are never installed.
include(GNUInstallDirs)
set(HALVERN_INSTALL_WINDOWS_DIR lib/halvern)
set(HALVERN_INSTALL_SYSTEM_DIR ${HALVERN_INSTALL_WINDOWS_DIR}/system32)

file(RELATIVE_PATH _host_to_windows /${CMAKE_INSTALL_SBINDIR} /${HALVERN_INSTALL_WINDOWS_DIR})
set_target_properties(halvern-host PROPERTIES INSTALL_RPATH "$ORIGIN/${_host_to_windows}")
set_target_properties(halvernw PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(wsock32 cl32 cl32ui PROPERTIES INSTALL_RPATH "$ORIGIN/..")

install(TARGETS halvern-host RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
install(TARGETS hwin32 halvernw LIBRARY DESTINATION ${HALVERN_INSTALL_WINDOWS_DIR})
install(TARGETS wsock32 cl32 cl32ui LIBRARY DESTINATION ${HALVERN_INSTALL_SYSTEM_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/halvern-host.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
install(FILES ${PROJECT_SOURCE_DIR}/docs/HALVERN.INI.example DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/halvern)
install(FILES ${PROJECT_SOURCE_DIR}/docs/HALVERN.INI.example DESTINATION ${CMAKE_INSTALL_DATADIR}/halvern RENAME HALVERN.INI)
