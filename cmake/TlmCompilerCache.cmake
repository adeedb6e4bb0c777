# Compiling through ccache so that a clone of the same commit in another folder reuses the
# cache of the first.

# Compiles through ccache when it is installed. Paths under <root> are made relative on the
# command line (base_dir) and in the debug information (prefix map). The user's CCACHE_DIR,
# CCACHE_DISABLE and other settings still apply. Precompiled headers are cached too: clang
# leaves their time stamp out, and the header sets hold no macros that vary.
macro(tlm_use_ccache root)
  find_program(TLM_CCACHE ccache)
  find_program(TLM_ENV env)
  if(TLM_CCACHE AND TLM_ENV)
    set(CMAKE_C_COMPILER_LAUNCHER ${TLM_ENV} CCACHE_BASEDIR=${root} CCACHE_SLOPPINESS=pch_defines,time_macros ${TLM_CCACHE})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
    add_compile_options(-fdebug-prefix-map=${root}=.)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
    endif()
  endif()
endmacro()

# Defines TLM_SOURCE_DIR=<root> and TLM_TEST_BIN_DIR=<bin dir> (absolute paths) only for
# the sources that name them or include a header of tests/ or bench/ that does (directly or
# through another such header): on every command line they would keep a clone in another
# folder from reusing the cache. Call it in the folder that adds the sources to a target.
# A file that starts naming them is seen at the next run of cmake.
function(tlm_path_defines root bin_dir)
  get_property(pattern GLOBAL PROPERTY TLM_PATH_PATTERN)
  if(NOT pattern)
    set(pattern "TLM_(SOURCE|TEST_BIN)_DIR")
    file(GLOB_RECURSE headers ${root}/tests/*.hpp ${root}/bench/*.hpp)
    set(grown TRUE)
    while(grown)
      set(grown FALSE)
      foreach(header IN LISTS headers)
        file(STRINGS ${header} uses REGEX "${pattern}" LIMIT_COUNT 1)
        if(uses)
          get_filename_component(name ${header} NAME)
          string(REPLACE "." "\\." name ${name})
          string(APPEND pattern "|[/\"]${name}\"")
          list(REMOVE_ITEM headers ${header})
          set(grown TRUE)
        endif()
      endforeach()
    endwhile()
    set_property(GLOBAL PROPERTY TLM_PATH_PATTERN "${pattern}")
  endif()
  foreach(source IN LISTS ARGN)
    file(STRINGS ${source} uses REGEX "${pattern}" LIMIT_COUNT 1)
    if(uses)
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_DEFINITIONS
        TLM_SOURCE_DIR="${root}" TLM_TEST_BIN_DIR="${bin_dir}")
    endif()
  endforeach()
endfunction()
