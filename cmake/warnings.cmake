add_library(quorvil_sanitizers INTERFACE)
if(QUORVIL_SANITIZE)
  # Global variables are left out of the address checks: registering every one of them, each
  # string literal included, at the start of a process took half of a short test's CPU (0.75 s
  # instead of 0.38 s, 600 MB resident instead of 290), and the tests start thousands of
  # processes. An overrun of a fixed global array is still caught by the bounds check of the
  # undefined-behaviour sanitizer.
  # Its null-pointer and alignment checks are left out too: unoptimised, they are its
  # costliest, a quarter of the test build's compile time and a seventh of its memory. A null
  # dereference still stops the test with the address sanitizer's report and stack, and an
  # unaligned load is no fault on the processors this runs on.
  target_compile_options(quorvil_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-sanitize=null,alignment -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined --param=asan-globals=0)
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
