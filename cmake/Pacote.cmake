# Installation of both programs and the Debian package that carries them (make deb).
#   cmake --install build --prefix /usr/local     installs into a prefix
#   cpack --config build/CPackConfig.cmake        builds build/pacote/<name>_<version>_<arch>.deb
include(GNUInstallDirs)

set(CORVANE_MAINTAINER "Corvane <suporte@corvane.invalid>" CACHE STRING
    "Maintainer of the Debian package (name <address>)")
# The package installs under /usr; the manual pages name the help pages there.
set(CORVANE_PREFIXO_PACOTE /usr)
set(CORVANE_PASTA_AJUDA ${CMAKE_INSTALL_DATADIR}/${CORVANE_PACKAGE_NAME}/ajuda)
set(CORVANE_PASTA_DOC ${CMAKE_INSTALL_DATADIR}/doc/${CORVANE_PACKAGE_NAME})

# The help pages: each page's own text is in docs/ajuda/<program>/, the head and navigation they
# share are written once there and put together at build time (cmake/MontarAjuda.cmake) into
# generated/ajuda. The build tree gets a copy beside each program (ajuda/<program>/), as F1 finds
# them; the package installs them under share/<package>/ajuda.
file(GLOB_RECURSE CORVANE_ARQUIVOS_AJUDA CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/ajuda/*)
set(CORVANE_AJUDA_MONTADA ${CMAKE_BINARY_DIR}/generated/ajuda)
set(carimbo_montada ${CMAKE_BINARY_DIR}/generated/ajuda-montada.carimbo)
add_custom_command(OUTPUT ${carimbo_montada}
  COMMAND ${CMAKE_COMMAND} -DORIGEM=${PROJECT_SOURCE_DIR}/docs/ajuda -DDESTINO=${CORVANE_AJUDA_MONTADA}
          -P ${PROJECT_SOURCE_DIR}/cmake/MontarAjuda.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${carimbo_montada}
  DEPENDS ${CORVANE_ARQUIVOS_AJUDA} ${PROJECT_SOURCE_DIR}/cmake/MontarAjuda.cmake
  COMMENT "Help pages" VERBATIM)
set(programas_com_ajuda)
foreach(programa velbrak tornafix)
  if(TARGET ${programa})
    list(APPEND programas_com_ajuda ${programa})
  endif()
endforeach()
set(carimbos ${carimbo_montada})
foreach(programa ${programas_com_ajuda})
  set(carimbo ${CMAKE_BINARY_DIR}/generated/ajuda-${programa}.carimbo)
  add_custom_command(OUTPUT ${carimbo}
    COMMAND ${CMAKE_COMMAND} -E rm -rf $<TARGET_FILE_DIR:${programa}>/ajuda
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${CORVANE_AJUDA_MONTADA} $<TARGET_FILE_DIR:${programa}>/ajuda
    COMMAND ${CMAKE_COMMAND} -E touch ${carimbo}
    DEPENDS ${carimbo_montada}
    COMMENT "Help pages beside ${programa}" VERBATIM)
  list(APPEND carimbos ${carimbo})
endforeach()
add_custom_target(ajuda ALL DEPENDS ${carimbos})
install(DIRECTORY ${CORVANE_AJUDA_MONTADA}/ DESTINATION ${CORVANE_PASTA_AJUDA})

# The programs, their desktop entries, icons and the job-file type.
foreach(programa ${programas_com_ajuda})
  install(TARGETS ${programa} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
if(TARGET tornafix AND CORVANE_BUILD_GUI)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tornafix.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/tornafix.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/corvane-tools.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME ${CORVANE_PACKAGE_NAME}.xml)

# Manual pages, made from each program's --help at build time.
set(resumo_velbrak "backup das bases Firebird e das pastas do Corvane")
set(descricao_velbrak "O velbrak (a janela Salvora) executa um trabalho de backup (arquivo .vqx): faz o backup das bases Firebird com o gbak, compacta as bases e as pastas em ZIP ou 7\\-Zip, copia os arquivos para as pastas de destino, envia por FTP e e\\-mail. Com uma tela e sem comando abre a janela; sem tela, ou com \\-\\-console, trabalha no console.")
set(pagina_velbrak Salvora.html)
set(resumo_tornafix "verificação, recuperação e reconstrução de bases Firebird")
set(descricao_tornafix "O tornafix verifica uma base Firebird com o gfix, recupera\\-a (gfix \\-mend, backup e restore numa base nova), reconstrói a base no lugar ou numa cópia segura, restaura arquivos de backup, propõe e grava os valores de memória do firebird.conf e copia as UDFs do sistema. Com uma tela e sem comando abre o assistente; os comandos abaixo trabalham no console.")
set(pagina_tornafix index.html)
set(paginas_man)
foreach(programa ${programas_com_ajuda})
  set(saida ${CMAKE_BINARY_DIR}/man/${programa}.1.gz)
  add_custom_command(OUTPUT ${saida}
    COMMAND ${CMAKE_COMMAND} -DPROGRAMA=$<TARGET_FILE:${programa}> -DNOME=${programa}
            "-DRESUMO=${resumo_${programa}}" "-DDESCRICAO=${descricao_${programa}}"
            -DAJUDA=${CORVANE_PREFIXO_PACOTE}/${CORVANE_PASTA_AJUDA}/${programa}/${pagina_${programa}}
            -DPACOTE=${CORVANE_PACKAGE_NAME} -DVERSAO=${PROJECT_VERSION} -DSAIDA=${saida}
            -P ${PROJECT_SOURCE_DIR}/packaging/manpage.cmake
    DEPENDS ${programa} ${PROJECT_SOURCE_DIR}/packaging/manpage.cmake
    COMMENT "Manual page of ${programa}" VERBATIM)
  list(APPEND paginas_man ${saida})
endforeach()
add_custom_target(manuais ALL DEPENDS ${paginas_man})
install(FILES ${paginas_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The copyright file and the changelog every Debian package carries.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/generated/changelog @ONLY)
set(changelog_gz ${CMAKE_BINARY_DIR}/generated/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND sh -c "gzip -9n -c '${CMAKE_BINARY_DIR}/generated/changelog' > '${changelog_gz}'"
  DEPENDS ${CMAKE_BINARY_DIR}/generated/changelog VERBATIM)
add_custom_target(changelog_pacote ALL DEPENDS ${changelog_gz})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${changelog_gz} DESTINATION ${CORVANE_PASTA_DOC})

# The Debian package.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${CORVANE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CORVANE_MAINTAINER}")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/pacote)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CORVANE_PREFIXO_PACOTE})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CORVANE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# The libraries' packages (Qt 6, libfbclient2, libcurl, OpenSSL, zlib) come from the linked
# libraries themselves; 7-Zip and the Firebird tools are started, not linked; Qt's own
# translation (its file dialogs and buttons in Portuguese) is data Qt loads.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "7zip, firebird3.0-utils, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "firebird3.0-server")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "backup and repair tools for Firebird databases
velbrak (its window is called Salvora) backs up the Firebird databases and
folders of a backup job with gbak into ZIP or 7-Zip archives, copies them to
several destinations, uploads them by FTP and mails them; a daily systemd
timer runs a job unattended.
.
tornafix verifies, mends and rebuilds Firebird databases with gfix and gbak,
restores backup files and tunes firebird.conf for the machine.
.
Both programs have a Portuguese user interface, a Qt window and a console
front-end.")
include(CPack)
