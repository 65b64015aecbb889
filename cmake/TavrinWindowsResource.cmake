# Gives a Windows program the project's icon and version information, so that
# Explorer and the taskbar show them. The icon is data/orlune-tavrin.ico, made
# on the host from the drawing the window shows (a cross build cannot run the
# drawing), and held to it by the windows_icon test.
function(tavrin_windows_resource target description)
  if(NOT WIN32)
    return()
  endif()
  set(TAVRIN_RC_NAME ${target})
  set(TAVRIN_RC_FILE ${target}.exe)
  set(TAVRIN_RC_DESCRIPTION "${description}")
  set(TAVRIN_RC_ICON ${PROJECT_SOURCE_DIR}/data/orlune-tavrin.ico)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/windows-resource.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # windres reads the icon while compiling; a new icon must rebuild the resource.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${TAVRIN_RC_ICON})
endfunction()
