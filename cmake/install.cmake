# cmake --install: where a Debian user expects the programs, with any prefix (no root needed
# for one in the home folder):
#   bin/zor                     the runner
#   bin/zorhost                 a link to lib/zor/zorhost
#   lib/zor/                    zorhost with what it finds beside itself: the module libzor.so
#                               and its help Duvor.ire; the engine's shared library libvexal.so
#   share/doc/zor/              the README and docs/: the guides, the pictures, the JSON schema of
#                               zor analyze --json
#   <python path>/zor/          the Python package: lib/python3/dist-packages under /usr,
#                               lib/python3.X/dist-packages under /usr/local (Debian's paths),
#                               lib/python3.X/site-packages elsewhere (~/.local: the user's
#                               site folder, which Python reads by default)
include(GNUInstallDirs)
set(ZOR_PRIVATE_LIBDIR lib/zor)

install(TARGETS vexal LIBRARY DESTINATION ${ZOR_PRIVATE_LIBDIR})
install(TARGETS zor_runner RUNTIME DESTINATION bin)
set_target_properties(zor_runner PROPERTIES INSTALL_RPATH "$ORIGIN/../${ZOR_PRIVATE_LIBDIR}")

if(TARGET zorhost)
  install(TARGETS zorhost RUNTIME DESTINATION ${ZOR_PRIVATE_LIBDIR})
  install(TARGETS zor_module LIBRARY DESTINATION ${ZOR_PRIVATE_LIBDIR})
  set_target_properties(zorhost zor_module PROPERTIES INSTALL_RPATH "$ORIGIN")
  install(DIRECTORY host/help/Duvor.ire DESTINATION ${ZOR_PRIVATE_LIBDIR})
  install(CODE "
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(CREATE_LINK ../${ZOR_PRIVATE_LIBDIR}/zorhost
         \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/zorhost\" SYMBOLIC)
    list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${CMAKE_INSTALL_PREFIX}/bin/zorhost\")
    message(STATUS \"Installing: \$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/zorhost -> ../${ZOR_PRIVATE_LIBDIR}/zorhost\")")
endif()

install(FILES README.md CONTRIBUTING.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# docs/ beside the README, so that its links and pictures resolve.
install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DOCDIR})

if(TARGET zor_python)
  # The extension lies three folders below lib/ in every layout above: it finds libvexal.so
  # in lib/zor.
  set(ZOR_PYTHON_VERSION "${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}")
  install(CODE "
    set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
    if(prefix STREQUAL \"/usr\")
      set(site lib/python3/dist-packages)
    elseif(prefix STREQUAL \"/usr/local\")
      set(site lib/python${ZOR_PYTHON_VERSION}/dist-packages)
    else()
      set(site lib/python${ZOR_PYTHON_VERSION}/site-packages)
    endif()
    file(INSTALL DESTINATION \"\${prefix}/\${site}/zor\" TYPE FILE FILES
         \"${PROJECT_SOURCE_DIR}/python/zor/__init__.py\"
         \"${PROJECT_SOURCE_DIR}/python/zor/_zor.pyi\"
         \"${PROJECT_SOURCE_DIR}/python/zor/py.typed\")
    file(INSTALL DESTINATION \"\${prefix}/\${site}/zor\" TYPE MODULE FILES
         \"$<TARGET_FILE:zor_python>\")
    file(RPATH_SET FILE \"\$ENV{DESTDIR}\${prefix}/\${site}/zor/$<TARGET_FILE_NAME:zor_python>\"
         NEW_RPATH \"\$ORIGIN/../../../zor\")")
endif()
