add_library(quorvil_sanitizers INTERFACE)
if(QUORVIL_SANITIZE)
  # Global variables are left out of the address checks: registering every one of them, each
  # string literal included, at the start of a process took half of a short test's CPU (0.75 s
  # instead of 0.38 s, 600 MB resident instead of 290), and the tests start thousands of
  # processes. An overrun of a fixed global array is still caught by the bounds check of the
  # undefined-behaviour sanitizer.
  # Its null-pointer, alignment and pointer-overflow checks are left out too: unoptimised, they
  # are its costliest, nearly a third of the test build's compile time and a fifth of its
  # memory. A null dereference still stops the test with the address sanitizer's report and
  # stack, so does an access through a pointer moved out of its object, and an unaligned load is
  # no fault on the processors this runs on.
  target_compile_options(quorvil_sanitizers INTERFACE
    -fsanitize=address,undefined -fno-sanitize=null,alignment,pointer-overflow -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(quorvil_sanitizers INTERFACE "SHELL:-mllvm -asan-globals=0")
  else()
    target_compile_options(quorvil_sanitizers INTERFACE --param=asan-globals=0)
  endif()
  target_link_options(quorvil_sanitizers INTERFACE -fsanitize=address,undefined)
endif()

# The sanitizers' run-time only, for a program whose own code is compiled without their checks
# but which links the checked library.
add_library(quorvil_sanitizer_runtime INTERFACE)
if(QUORVIL_SANITIZE)
  target_link_options(quorvil_sanitizer_runtime INTERFACE -fsanitize=address,undefined)
endif()

# quorvil_warnings(target [RUNTIME_ONLY]): the warnings, and the sanitizers (with RUNTIME_ONLY
# only their run-time: the target's own code is not checked).
function(quorvil_warnings target)
  # Designated initializers leave the rest to their defaults on purpose.
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  # libstdc++ 12's stable sort calls its own deprecated temporary-buffer function, which Clang
  # reports at every use.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wno-deprecated-declarations)
  endif()
  if(QUORVIL_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(ARGV1 STREQUAL "RUNTIME_ONLY")
    target_link_libraries(${target} PRIVATE quorvil_sanitizer_runtime)
  else()
    target_link_libraries(${target} PRIVATE quorvil_sanitizers)
  endif()
endfunction()
