# Unity builds: the sources of a program are compiled together, many files at a time, which
# parses the heavy headers (JSON, Asio, GoogleTest) and instantiates and compiles their
# templates once per group instead of once per file. A group holds whole folders, in the order
# of their paths, as many as fit; a folder larger than a group is split. A name kept private to
# one file therefore has to be unique among the files of its program that share its namespace.
# QUORVIL_UNITY=OFF compiles every file on its own.
option(QUORVIL_UNITY "Compile the sources of a program together, many files at a time" ON)
# Groups of up to sixty-four files. Six folders of the library compiled as one group cost 129 s
# of processor time against 176 s as six groups: the templates every folder instantiates
# (JSON, Asio's coroutines, the formatting library) are compiled once for all of them.
set(QUORVIL_UNITY_GROUP_SIZE 64 CACHE STRING "Test source files per unity group")
set(QUORVIL_LIBRARY_UNITY_GROUP_SIZE 64 CACHE STRING "Library source files per unity group")
# A group of sixty-four test files takes up to 4 GB to compile with GCC and 2.5 GB with Clang, so
# fifteen cores' worth of groups at once would fill a machine of 23 GB: the groups compile as
# many at a time as the memory holds at 4 GB (Clang 3 GB) each, 2 GB kept for the other files,
# the linker and the system.
cmake_host_system_information(RESULT quorvil_memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
set(quorvil_unity_group_mib 4096)
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(quorvil_unity_group_mib 3072)
endif()
math(EXPR quorvil_unity_jobs "(${quorvil_memory_mib} - 2048) / ${quorvil_unity_group_mib}")
if(quorvil_unity_jobs LESS 1)
  set(quorvil_unity_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS quorvil_unity=${quorvil_unity_jobs})

# The GTK shell's folder is a group of its own: a program links an object of the library only
# when it uses something in it, and the test program that never opens a window would otherwise
# link GTK and WebKit (208 shared objects instead of 91, a third more processor time at each
# of its thousand starts) through a group it needs for the folders beside the shell's.
set(QUORVIL_UNITY_APART "/src/shell/gtk$")

# quorvil_unity_groups(target size): the target's sources in groups of at most size files.
function(quorvil_unity_groups target size)
  if(NOT QUORVIL_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(files)
  foreach(source IN LISTS sources)
    get_source_file_property(skipped ${source} TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
    if(source MATCHES "\\.cpp$" AND NOT source MATCHES "/generated/" AND NOT skipped)
      list(APPEND files ${source})
    endif()
  endforeach()
  list(SORT files)
  # The files of each folder, counted, so that a folder that fits in a group is not split.
  foreach(source IN LISTS files)
    get_filename_component(folder ${source} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    math(EXPR count_${key} "${count_${key}} + 1")
  endforeach()
  set(group -1)
  set(held ${size})
  set(previous "")
  set(previous_apart FALSE)
  foreach(source IN LISTS files)
    get_filename_component(folder ${source} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    set(next_group FALSE)
    if(NOT key STREQUAL previous)
      set(apart FALSE)
      if(folder MATCHES "${QUORVIL_UNITY_APART}")
        set(apart TRUE)
      endif()
      math(EXPR room "${size} - ${held}")
      if(room LESS_EQUAL 0 OR apart OR previous_apart OR (count_${key} GREATER room AND count_${key} LESS_EQUAL size))
        set(next_group TRUE)
      endif()
      set(previous_apart ${apart})
    elseif(held GREATER_EQUAL size)
      set(next_group TRUE)
    endif()
    if(next_group)
      math(EXPR group "${group} + 1")
      set(held 0)
      # Named by the group's first folder within the project, so that the build's files are
      # the same wherever the checkout is.
      file(RELATIVE_PATH name ${PROJECT_SOURCE_DIR} ${folder})
      string(MAKE_C_IDENTIFIER "${name}" name)
      set(group_name "${name}_${group}")
    endif()
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${group_name}")
    math(EXPR held "${held} + 1")
    set(previous ${key})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP JOB_POOL_COMPILE quorvil_unity)
  # GCC counts a type defined in an included file as a header's type; in a group every file
  # but the first is included, so its coroutine frames would be reported as leaking local types.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
