# cmake -DFILE=<build>/compile_commands.json -P per_source_commands.cmake
#
# In a unity build CMake lists the batches in compile_commands.json, not the
# sources, and editors and linters look a file up by its own name. This gives
# every source of a batch an entry with the batch's command; other entries stay.
# Run again on its own output it changes nothing.
file(READ "${FILE}" json)
string(JSON count LENGTH "${json}")
set(body "")
set(sep "")
if(count GREATER 0)
  math(EXPR last "${count} - 1")
  foreach(i RANGE ${last})
    string(JSON entry GET "${json}" ${i})
    string(JSON unit GET "${entry}" file)
    set(sources "")
    if(unit MATCHES "/Unity/unity_[0-9]+_(c|cxx)\\.(c|cxx)$" AND EXISTS "${unit}")
      file(STRINGS "${unit}" sources REGEX "^#include \"")
    endif()
    if(sources)
      foreach(line IN LISTS sources)
        string(REGEX REPLACE "^#include \"(.*)\"$" "\\1" source "${line}")
        string(REPLACE "${unit}" "${source}" one "${entry}")
        string(APPEND body "${sep}${one}")
        set(sep ",\n")
      endforeach()
    else()
      string(APPEND body "${sep}${entry}")
      set(sep ",\n")
    endif()
  endforeach()
endif()
file(WRITE "${FILE}.new" "[\n${body}\n]\n")
file(RENAME "${FILE}.new" "${FILE}")
