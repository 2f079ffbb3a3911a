# cmake -DSOURCE=extension -DOUT=build -DFILES=a,b,c -P package.cmake
# Zips the extension for Chromium as it is, and for Firefox with its manifest
# changed: a background script instead of a service worker, and an add-on id.
# The Firefox build also stays unpacked in OUT/extension-firefox.
string(REPLACE "," ";" FILES "${FILES}")
set(stage ${OUT}/extension-package)
file(REMOVE_RECURSE ${stage} ${OUT}/extension-firefox)
foreach(browser chromium firefox)
  file(MAKE_DIRECTORY ${stage}/${browser})
  foreach(name ${FILES})
    get_filename_component(folder ${name} DIRECTORY)
    file(COPY ${SOURCE}/${name} DESTINATION ${stage}/${browser}/${folder})
  endforeach()
endforeach()

file(READ ${SOURCE}/manifest.json manifest)
string(JSON manifest REMOVE "${manifest}" background service_worker)
string(JSON manifest SET "${manifest}" background scripts "[\"background.js\"]")
string(JSON manifest SET "${manifest}" browser_specific_settings
  [=[{"gecko": {"id": "browser@palisor.local", "strict_min_version": "140.0",
      "data_collection_permissions": {"required": ["none"]}}}]=])
file(WRITE ${stage}/firefox/manifest.json "${manifest}\n")

# Fixed times, so that the same sources give the same archives.
foreach(browser chromium firefox)
  set(archive ${OUT}/palisor-${browser}.zip)
  if(browser STREQUAL "firefox")
    set(archive ${OUT}/palisor-firefox.xpi)
  endif()
  file(REMOVE ${archive})
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E tar cf ${archive} --format=zip "--mtime=2000-01-01 00:00:00 UTC" -- ${FILES}
    WORKING_DIRECTORY ${stage}/${browser}
    RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not write ${archive}")
  endif()
endforeach()
# Firefox loads the unpacked copy too (the browser tests do).
file(RENAME ${stage}/firefox ${OUT}/extension-firefox)
file(REMOVE_RECURSE ${stage})
