# cmake -DBUILD_DIR=... -DPREFIX=... -DWINDOW=ON|OFF -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected
  bin/thermoreg-run
  share/applications/thermoreg.desktop
  share/icons/hicolor/scalable/apps/thermoreg.svg)
if(WINDOW)
  list(APPEND expected bin/thermoreg)
endif()
foreach(path IN LISTS expected)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(READ "${PREFIX}/share/applications/thermoreg.desktop" desktop)
foreach(line "Exec=thermoreg" "Icon=thermoreg" "Terminal=false")
  string(FIND "${desktop}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "thermoreg.desktop lacks ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
