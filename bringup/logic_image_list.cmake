# The library's logic images: file name (without .bit) and required size in bytes.
set(KORAX_LOGIC_IMAGES
    loaderImage:8064
    isolatedImageStandard:11904
    isolatedImagePhaseShift:11904
    isolatedImageDynamicClamp:11904
    interfaceImage256K:8064
    interfaceImage1M:8064
    romProgrammerImage:8064)

# Stops with a clear message when an image file is missing or has the wrong size.
function(korax_check_logic_image path size)
  if(NOT EXISTS "${path}")
    message(FATAL_ERROR "Logic image missing: ${path} (KORAX_IMAGE_DIR must hold all seven images)")
  endif()
  file(SIZE "${path}" actual)
  if(NOT actual EQUAL size)
    message(FATAL_ERROR "Logic image ${path} has ${actual} bytes; it must have exactly ${size}")
  endif()
endfunction()
