# Desktop integration of the console: the .desktop file, the AppStream
# metainfo and the application icon in the hicolor theme.
#
# The icon has three sources: the 32x32, 16-colour window icon drawn in the
# console's sources (console_base/app_icon.xpm), the same drawing redone pixel by
# pixel at 16x16, and a scalable SVG of it for 48 px and up. The PNGs are made
# at build time (ImageMagick's convert for the XPMs, rsvg-convert for the SVG);
# a build without those tools installs the SVG alone.
set(TAVRIN_ICON_NAME TavrinSDKTest)
set(TAVRIN_ICON_SVG ${TAVRIN_PACKAGING_DIR}/icons/${TAVRIN_ICON_NAME}.svg)
set(TAVRIN_ICON_THEME_DIR ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
set(TAVRIN_ICON_OUT ${TAVRIN_PACKAGING_OUT}/icons)

install(FILES ${TAVRIN_PACKAGING_DIR}/${TAVRIN_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT console)
install(FILES ${TAVRIN_PACKAGING_DIR}/${TAVRIN_APP_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT console)
install(FILES ${TAVRIN_ICON_SVG}
  DESTINATION ${TAVRIN_ICON_THEME_DIR}/scalable/apps COMPONENT console)

find_program(TAVRIN_CONVERT convert)
find_program(TAVRIN_RSVG_CONVERT rsvg-convert)
if(NOT TAVRIN_CONVERT OR NOT TAVRIN_RSVG_CONVERT)
  message(STATUS "convert or rsvg-convert not found: only the SVG icon is installed")
  return()
endif()

# One PNG of the icon theme, drawn from an XPM of that size or from the SVG.
function(tavrin_draw_icon size source)
  set(png ${TAVRIN_ICON_OUT}/${size}x${size}/${TAVRIN_ICON_NAME}.png)
  if(source MATCHES "\\.svg$")
    set(draw ${TAVRIN_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${source})
  else()
    set(draw ${TAVRIN_CONVERT} ${source} -strip png:${png})
  endif()
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVRIN_ICON_OUT}/${size}x${size}
    COMMAND ${draw}
    DEPENDS ${source}
    COMMENT "Drawing the ${size}x${size} application icon")
  install(FILES ${png} DESTINATION ${TAVRIN_ICON_THEME_DIR}/${size}x${size}/apps COMPONENT console)
  set_property(GLOBAL APPEND PROPERTY TAVRIN_ICON_PNGS ${png})
endfunction()

tavrin_draw_icon(16 ${TAVRIN_PACKAGING_DIR}/icons/${TAVRIN_ICON_NAME}-16.xpm)
tavrin_draw_icon(32 ${PROJECT_SOURCE_DIR}/console_base/app_icon.xpm)
foreach(size 48 64 128 256)
  tavrin_draw_icon(${size} ${TAVRIN_ICON_SVG})
endforeach()
get_property(pngs GLOBAL PROPERTY TAVRIN_ICON_PNGS)
add_custom_target(tavrin_icons ALL DEPENDS ${pngs})
