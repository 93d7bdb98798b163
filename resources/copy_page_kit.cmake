# Copies the SDK pages' kit (KIT: the common and client style sheets and
# zelk-kit.js; the launcher's kit files stay out) into css/ and js/ of every
# page folder (a folder of PAGES with an html/ folder) under OUT.
file(GLOB folders LIST_DIRECTORIES true ${PAGES}/*)
file(GLOB sheets ${KIT}/common*.css ${KIT}/client*.css)
set(scripts ${KIT}/zelk-kit.js)
foreach(folder ${folders})
  if(IS_DIRECTORY ${folder}/html)
    get_filename_component(name ${folder} NAME)
    file(COPY ${sheets} DESTINATION ${OUT}/${name}/css)
    file(COPY ${scripts} DESTINATION ${OUT}/${name}/js)
  endif()
endforeach()
