# Compiling several source files as one unit, so that the headers they share are parsed and
# instantiated once per batch instead of once per file.

# Adds <sources> to <target>, <size> files per unit in the order given. The unit files
# include the sources by their path relative to <root>, which must be an include directory
# of the target, so that the compiler cache still serves a clone in another folder. Sources
# with compile definitions of their own are batched only with sources that have the same
# ones, and the unit gets them; a size of 1 or less compiles every file alone.
# For authors: a file shares its unit with the files before and after it, so names in an
# anonymous namespace, using-declarations and macros at file scope reach the files that
# follow. Give a file's own helpers names no neighbour uses, or share them through a header.
function(tlm_batch_sources target size root)
  if(size LESS_EQUAL 1)
    target_sources(${target} PRIVATE ${ARGN})
    return()
  endif()
  # Sources grouped by their compile definitions (the plain ones first), each group batched.
  set(groups plain)
  set(group_plain)
  foreach(source IN LISTS ARGN)
    get_source_file_property(defines ${source} COMPILE_DEFINITIONS)
    if(defines)
      string(MD5 key "${defines}")
      if(NOT key IN_LIST groups)
        list(APPEND groups ${key})
        set(defines_${key} "${defines}")
      endif()
      list(APPEND group_${key} ${source})
    else()
      list(APPEND group_plain ${source})
    endif()
  endforeach()
  set(batch 0)
  set(total 0)
  foreach(key IN LISTS groups)
    set(batched ${group_${key}})
    list(LENGTH batched count)
    math(EXPR total "${total} + ${count}")
    set(index 0)
    while(index LESS count)
      set(content "")
      foreach(n RANGE 1 ${size})
        if(index LESS count)
          list(GET batched ${index} source)
          file(RELATIVE_PATH name ${root} ${source})
          string(APPEND content "#include \"${name}\"\n")
          math(EXPR index "${index} + 1")
        endif()
      endforeach()
      set(unit ${CMAKE_CURRENT_BINARY_DIR}/batches/${target}_${batch}.cpp)
      file(CONFIGURE OUTPUT ${unit} CONTENT "${content}")
      target_sources(${target} PRIVATE ${unit})
      if(NOT key STREQUAL "plain")
        set_source_files_properties(${unit} PROPERTIES COMPILE_DEFINITIONS "${defines_${key}}")
      endif()
      math(EXPR batch "${batch} + 1")
    endwhile()
  endforeach()
  # Types of a file's anonymous namespace are seen from the batch's unit, not from a header.
  if(total GREATER 1)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()
