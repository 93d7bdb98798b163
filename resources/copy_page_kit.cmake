# Copies the page kit (KIT: style sheets and scripts) into css/ and js/ of
# every page folder (a folder of PAGES with an html/ folder) under OUT.
file(GLOB folders LIST_DIRECTORIES true ${PAGES}/*)
file(GLOB sheets ${KIT}/*.css)
file(GLOB scripts ${KIT}/*.js)
foreach(folder ${folders})
  if(IS_DIRECTORY ${folder}/html)
    get_filename_component(name ${folder} NAME)
    file(COPY ${sheets} DESTINATION ${OUT}/${name}/css)
    file(COPY ${scripts} DESTINATION ${OUT}/${name}/js)
  endif()
endforeach()
