# Unity builds: the sources of one folder are compiled together, a few at a time, which
# parses the heavy headers (JSON, Asio, GoogleTest) once per group instead of once per file.
# Groups never cross a folder, so a name kept private to one file only has to be unique in
# its folder; the one private name most files share, the log target `kTarget`, is kept
# apart: no group holds two files that define it. QUORVIL_UNITY=OFF compiles every file on
# its own.
option(QUORVIL_UNITY "Compile the sources of a folder together, a few files at a time" ON)
# Groups of up to sixty-four files, so that nearly every folder is one group: a folder's
# headers' templates are instantiated and compiled once instead of once per group. The agent
# folder's fifty files cost 64 s of processor time as one group, 91 s as two and 120 s as four,
# for 1.8 GB instead of 1.2 GB at the most.
set(QUORVIL_UNITY_GROUP_SIZE 64 CACHE STRING "Test source files per unity group")
set(QUORVIL_LIBRARY_UNITY_GROUP_SIZE 64 CACHE STRING "Library source files per unity group")
# At up to 2.5 GB a group, fifteen cores' worth of groups at once would fill a machine of 23 GB:
# the groups compile as many at a time as the memory holds at 3 GB each, the other files beside
# them.
cmake_host_system_information(RESULT quorvil_memory_mib QUERY TOTAL_PHYSICAL_MEMORY)
math(EXPR quorvil_unity_jobs "${quorvil_memory_mib} / 3072")
if(quorvil_unity_jobs LESS 1)
  set(quorvil_unity_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS quorvil_unity=${quorvil_unity_jobs})

# quorvil_unity_groups(target size): the target's sources in groups of at most size files.
function(quorvil_unity_groups target size)
  if(NOT QUORVIL_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(keys)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "/generated/")
      continue()
    endif()
    get_filename_component(folder ${source} DIRECTORY)
    string(MAKE_C_IDENTIFIER "${folder}" key)
    file(STRINGS ${source} log_target REGEX "^constexpr [a-z:_ *]+ kTarget = ")
    if(log_target)
      list(APPEND targeted_${key} ${source})
    else()
      list(APPEND plain_${key} ${source})
    endif()
    list(APPEND keys ${key})
  endforeach()
  list(REMOVE_DUPLICATES keys)
  foreach(key IN LISTS keys)
    list(LENGTH targeted_${key} targeted)
    list(LENGTH plain_${key} plain)
    math(EXPR groups "(${targeted} + ${plain} + ${size} - 1) / ${size}")
    if(targeted GREATER groups)
      set(groups ${targeted})
    endif()
    # One log-target file to a group, then the other files round the groups in turn.
    set(index 0)
    foreach(source IN LISTS targeted_${key} plain_${key})
      math(EXPR group "${index} % ${groups}")
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${key}_${group}")
      math(EXPR index "${index} + 1")
    endforeach()
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP JOB_POOL_COMPILE quorvil_unity)
  # GCC counts a type defined in an included file as a header's type; in a group every file
  # but the first is included, so its coroutine frames would be reported as leaking local types.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
