# The sanitizer builds (KORAX_SANITIZE, KORAX_SANITIZE_THREAD) and the targets that must stay without the sanitizers
# because a tool (valgrind) cannot run sanitized code.
set(KORAX_SANITIZER_COMPILE_OPTIONS -fsanitize=address,undefined -fno-sanitize-recover=all
    -fno-omit-frame-pointer)
set(KORAX_SANITIZER_LINK_OPTIONS -fsanitize=address,undefined)
if(KORAX_SANITIZE AND KORAX_SANITIZE_THREAD)
  message(FATAL_ERROR "KORAX_SANITIZE and KORAX_SANITIZE_THREAD exclude each other: ThreadSanitizer "
                      "cannot run with AddressSanitizer")
endif()
if(KORAX_SANITIZE_THREAD)
  set(KORAX_SANITIZER_COMPILE_OPTIONS -fsanitize=thread -fno-omit-frame-pointer)
  set(KORAX_SANITIZER_LINK_OPTIONS -fsanitize=thread)
endif()
if(KORAX_SANITIZE OR KORAX_SANITIZE_THREAD)
  add_compile_options(${KORAX_SANITIZER_COMPILE_OPTIONS})
  add_link_options(${KORAX_SANITIZER_LINK_OPTIONS})
endif()

# Removes the sanitizer options that the targets took from their directory.
function(korax_without_sanitizers)
  foreach(target IN LISTS ARGN)
    foreach(kind COMPILE LINK)
      get_target_property(options ${target} ${kind}_OPTIONS)
      if(options)
        list(REMOVE_ITEM options ${KORAX_SANITIZER_${kind}_OPTIONS})
        set_target_properties(${target} PROPERTIES ${kind}_OPTIONS "${options}")
      endif()
    endforeach()
  endforeach()
endfunction()

# A shared library `name` compiled from the library's sources without the sanitizers, with the
# exports of the real one. Call it after the library's folders are all added.
function(korax_unsanitized_library name)
  korax_library_objects(layers)
  add_library(${name} SHARED)
  foreach(layer IN LISTS layers)
    get_target_property(sources ${layer} SOURCES)
    get_target_property(directory ${layer} SOURCE_DIR)
    list(TRANSFORM sources PREPEND ${directory}/ REGEX "^[^/]")
    target_sources(${name} PRIVATE ${sources})
    get_target_property(definitions ${layer} COMPILE_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${definitions})
    # The system libraries the layer links, not the other layers' (sanitized) objects.
    get_target_property(libraries ${layer} INTERFACE_LINK_LIBRARIES)
    list(FILTER libraries EXCLUDE REGEX "^korax_")
    target_link_libraries(${name} PRIVATE ${libraries})
  endforeach()
  add_dependencies(${name} korax_logic_images)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/exports.map)
  target_link_options(${name} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map
                      -Wl,--no-undefined)
  korax_without_sanitizers(${name})
endfunction()
