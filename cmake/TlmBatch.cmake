# Compiling several source files as one unit, so that the headers they share are parsed and
# instantiated once per batch instead of once per file.

# Adds <sources> to <target>, <size> files per unit in the order given. The unit files
# include the sources by their path relative to <root>, which must be an include directory
# of the target, so that the compiler cache still serves a clone in another folder. A source
# with compile definitions of its own is compiled alone; a size of 1 or less compiles every
# file alone.
# For authors: a file shares its unit with the files before and after it, so names in an
# anonymous namespace, using-declarations and macros at file scope reach the files that
# follow. Give a file's own helpers names no neighbour uses, or share them through a header.
function(tlm_batch_sources target size root)
  set(alone)
  set(batched)
  foreach(source IN LISTS ARGN)
    get_source_file_property(defines ${source} COMPILE_DEFINITIONS)
    if(defines OR size LESS_EQUAL 1)
      list(APPEND alone ${source})
    else()
      list(APPEND batched ${source})
    endif()
  endforeach()
  target_sources(${target} PRIVATE ${alone})
  list(LENGTH batched count)
  set(index 0)
  while(index LESS count)
    math(EXPR batch "${index} / ${size}")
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
  endwhile()
  # Types of a file's anonymous namespace are seen from the batch's unit, not from a header.
  if(count GREATER 1)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()
