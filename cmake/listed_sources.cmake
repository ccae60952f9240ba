# Every source file is named in a CMakeLists.txt. kelvaro_sources() records
# the files it is given (relative to the calling directory) and returns them
# as absolute paths; kelvaro_check_listed() fails the configure step for a
# .cpp file in the given directories that no list names, so that a new module
# cannot end up unseen in another library, or in none.
function(kelvaro_sources variable)
  set(files "")
  foreach(file IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    if(NOT EXISTS ${file})
      message(FATAL_ERROR "Listed source file does not exist: ${file}")
    endif()
    list(APPEND files ${file})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KELVARO_LISTED_SOURCES ${files})
  set(${variable} ${files} PARENT_SCOPE)
endfunction()

# Directories relative to the calling directory. The glob only looks for
# files that are missing from the lists; it re-runs when a file is added.
function(kelvaro_check_listed)
  get_property(listed GLOBAL PROPERTY KELVARO_LISTED_SOURCES)
  set(unlisted "")
  foreach(directory IN LISTS ARGN)
    if(directory STREQUAL ".")
      set(directory ${CMAKE_CURRENT_SOURCE_DIR})
    else()
      set(directory ${CMAKE_CURRENT_SOURCE_DIR}/${directory})
    endif()
    file(GLOB found CONFIGURE_DEPENDS ${directory}/*.cpp)
    foreach(file IN LISTS found)
      if(NOT file IN_LIST listed)
        file(RELATIVE_PATH name ${CMAKE_SOURCE_DIR} ${file})
        list(APPEND unlisted ${name})
      endif()
    endforeach()
  endforeach()
  if(unlisted)
    list(JOIN unlisted "\n  " names)
    message(FATAL_ERROR "Source files that no CMakeLists.txt lists (add each to its library):\n  ${names}")
  endif()
endfunction()
