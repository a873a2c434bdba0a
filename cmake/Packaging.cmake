# The installation and its two Debian packages: zel-client (the program the department's staff use)
# and zelserver (the department server as a service). `cmake --install` lays it out; `cpack -G DEB`
# (scripts/package.sh) makes the packages, one a component. Packages are built with the prefix /usr,
# where the client finds out that it is installed (src/app/appfolder.h) and the configuration lives
# in /etc.
include(GNUInstallDirs)

set(ZEL_PACKAGING ${CMAKE_SOURCE_DIR}/packaging)

# The README's parts: the user's (how the program keeps its files, reports, dictation, the X-ray
# numbers) for the client's package, the server's for zelserver's.
file(READ ${CMAKE_SOURCE_DIR}/README.md zel_readme)
string(FIND "${zel_readme}" "## The application folder" zel_user_begin)
string(FIND "${zel_readme}" "## zelserver" zel_server_begin)
math(EXPR zel_user_length "${zel_server_begin} - ${zel_user_begin}")
string(SUBSTRING "${zel_readme}" ${zel_user_begin} ${zel_user_length} zel_user_part)
string(SUBSTRING "${zel_readme}" ${zel_server_begin} -1 zel_server_part)
file(WRITE ${CMAKE_BINARY_DIR}/packaging/client/README.md "# ZEL-Client\n\n${zel_user_part}")
file(WRITE ${CMAKE_BINARY_DIR}/packaging/server/README.md "# ${zel_server_part}")

# Debian wants the change log compressed and the copyright beside the documentation of each package.
foreach(component client server)
    if(component STREQUAL client)
        set(package zel-client)
    else()
        set(package zelserver)
    endif()
    set(doc ${CMAKE_BINARY_DIR}/packaging/${component})
    configure_file(${ZEL_PACKAGING}/changelog ${doc}/changelog.Debian COPYONLY)
    execute_process(COMMAND gzip -9nf ${doc}/changelog.Debian)
    install(FILES ${doc}/README.md ${doc}/changelog.Debian.gz ${ZEL_PACKAGING}/copyright
            DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

# The client.
install(TARGETS zelclient RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT client)
execute_process(COMMAND gzip -9nc ${ZEL_PACKAGING}/zelclient.1 OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/zelclient.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/zelclient.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT client)
install(FILES ${ZEL_PACKAGING}/org.zel.Client.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT client)
install(FILES ${ZEL_PACKAGING}/org.zel.Client.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo
        COMPONENT client)
install(FILES ${ZEL_PACKAGING}/org.zel.Client.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        COMPONENT client)

# The server and its service.
install(TARGETS zelserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT server)
execute_process(COMMAND gzip -9nc ${ZEL_PACKAGING}/zelserver.1 OUTPUT_FILE ${CMAKE_BINARY_DIR}/packaging/zelserver.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/packaging/zelserver.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT server)
install(FILES ${ZEL_PACKAGING}/zelserver.conf DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/zelserver
        COMPONENT server)
install(FILES ${ZEL_PACKAGING}/zelserver.service DESTINATION lib/systemd/system COMPONENT server)
install(FILES ${ZEL_PACKAGING}/zelserver.sysusers DESTINATION lib/sysusers.d RENAME zelserver.conf
        COMPONENT server)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zel)
set(CPACK_PACKAGE_VENDOR "ZEL")
set(CPACK_PACKAGE_CONTACT "ZEL developers <developers@zel-radiology.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# A Debian revision of its own, as the change log's entry says.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
# The packages carry the programs without their debugging data.
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL client server)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the programs link to, found by dpkg-shlibdeps, not written by hand.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME zel-client)
# CPack indents the lines after the first itself.
set(CPACK_DEBIAN_CLIENT_DESCRIPTION "radiology department client
The desktop program of a radiology department's staff: register and find
patients, record examinations with their procedures and X-ray numbers,
write and dictate reports, print statistics and book appointments per
modality. It works against a ZEL department server (zelserver).")
# Qt loads these as plug-ins, which dpkg-shlibdeps cannot see: the database drivers, the sound
# back end of the dictation, and OpenSSL, which Qt's TLS back end opens at run time.
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-odbc, qt6-qpa-plugins, libssl3")
set(CPACK_DEBIAN_SERVER_PACKAGE_NAME zelserver)
set(CPACK_DEBIAN_SERVER_DESCRIPTION "radiology department server
The ZEL department server: the command and logon protocols that the
department's ZEL clients use, on a SQLite file or a PostgreSQL database,
run as a systemd service.")
# Backups of a PostgreSQL database are taken with its pg_dump.
set(CPACK_DEBIAN_SERVER_PACKAGE_SUGGESTS "postgresql-client")
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6sql6-psql, libssl3, adduser")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
    ${ZEL_PACKAGING}/server/postinst ${ZEL_PACKAGING}/server/prerm ${ZEL_PACKAGING}/server/postrm
    ${ZEL_PACKAGING}/server/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
