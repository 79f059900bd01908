add_library(quorvil_sanitizers INTERFACE)
if(QUORVIL_SANITIZE)
  target_compile_options(quorvil_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorvil_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

function(quorvil_warnings target)
  # Designated initializers leave the rest to their defaults on purpose.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  if(QUORVIL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_link_libraries(${target} PRIVATE quorvil_sanitizers)
endfunction()
