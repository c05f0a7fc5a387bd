# What `cmake --install` puts in place: both programs, the desktop entry, the
# AppStream metadata, the icon and the data folder (licence text as eula.dat,
# the help pages in help/).
set(QM_APP_ID org.quillmark.Quillmark)
install(TARGETS qmtool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(QM_BUILD_GUI)
  install(TARGETS quillmark RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/data/${QM_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${CMAKE_SOURCE_DIR}/data/${QM_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/${QM_APP_ID}.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${CMAKE_SOURCE_DIR}/data/icons/${QM_APP_ID}-256.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps RENAME ${QM_APP_ID}.png)
endif()
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/quillmark RENAME eula.dat)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/help DESTINATION ${CMAKE_INSTALL_DATADIR}/quillmark
        FILES_MATCHING PATTERN "*.html")
