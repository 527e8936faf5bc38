# Run after a test program is linked (cmake -P): writes the CTest entries of its X test
# functions, each running on a display of its own through with_x.sh, so that CTest runs them
# side by side and a function added to the program gets its entry with the next build.
#
# The functions are the ones the program itself lists (-datatags, which runs only the _data
# functions). A function needs X when its body skips with "needs an X server", directly,
# through a constant that holds those words or through a helper that skips so; every
# function does when initTestCase skips so. A function with more rows than ROWS runs in
# groups of ROWS rows (named by their tags), one entry a group, named
# <prefix>/<function>/<n>. A row whose tag begins with a screen's size ("1280x720 ...") runs
# on an X screen of that size (with_x.sh reads QUILLOW_X_SCREEN), grouped with rows of that
# size only.
#
# In: BINARY, SOURCES (the program's sources), PREFIX (app/dropwaits_x), WITH_X (the
# wrapper), OUT (the file written), ROWS, CASE_SECONDS (the limit per row, with a minute
# more per entry), ENVIRONMENT (of each entry).

cmake_minimum_required(VERSION 3.25)

foreach(var BINARY SOURCES PREFIX WITH_X OUT ROWS CASE_SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "ListXTests.cmake needs ${var}")
  endif()
endforeach()

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 ${BINARY} -datatags
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE errors
  RESULT_VARIABLE status
  TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BINARY} -datatags failed (${status}):\n${listing}${errors}")
endif()

# "Class function [tag]" a line, in the program's order.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(functions)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[A-Za-z_][A-Za-z0-9_]* ([A-Za-z_][A-Za-z0-9_]*)( (.*))?$")
    continue()
  endif()
  set(function "${CMAKE_MATCH_1}")
  if(NOT function IN_LIST functions)
    list(APPEND functions "${function}")
    set(rows_${function})
  endif()
  if(CMAKE_MATCH_2)
    list(APPEND rows_${function} "${CMAKE_MATCH_3}")
  endif()
endforeach()

set(source)
foreach(file IN LISTS SOURCES)
  file(READ "${file}" text)
  string(APPEND source "${text}\n")
endforeach()

# The body of `function` in the sources: from its definition to the brace that closes it
# (member functions are defined in their class, four spaces in).
function(body_of function out)
  string(FIND "${source}" " ${function}()\n" at)
  if(at LESS 0)
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(SUBSTRING "${source}" ${at} -1 rest)
  string(FIND "${rest}" "\n    }\n" end)
  if(end GREATER 0)
    string(SUBSTRING "${rest}" 0 ${end} rest)
  endif()
  set(${out} "${rest}" PARENT_SCOPE)
endfunction()

set(marker "needs an X server")
body_of(initTestCase init)
string(FIND "${init}" "${marker}" whole)

# The name of the function whose definition encloses the offset `at` of the sources: the
# last definition header before it ("type name(arguments)" and, on a line of its own, "{").
set(header_regex "\n *[A-Za-z_][A-Za-z0-9_:<>,*& ]* ([A-Za-z_][A-Za-z0-9_]*)\\([^;{}]*\\)[ a-z]*\n *{")
function(enclosing at out)
  string(SUBSTRING "${source}" 0 ${at} before)
  string(REGEX MATCHALL "${header_regex}" headers "${before}")
  list(POP_BACK headers last)
  set(name "")
  if(last MATCHES "${header_regex}")
    set(name "${CMAKE_MATCH_1}")
  endif()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# The functions that skip for want of X: those whose body holds the text, a constant that
# holds it, or a call of a helper that does, however deep. Found here rather than by a
# fixed spelling, so that a skip moved into a constant or a helper keeps its entry.
set(skipping)
set(seen_names)
string(REGEX MATCHALL "([A-Za-z_][A-Za-z0-9_]*)(\\[\\])? *= *\"[^\"\n]*${marker}" constants "${source}")
set(reach "\"[^\"\n]*${marker}")
foreach(c IN LISTS constants)
  if(c MATCHES "^([A-Za-z_][A-Za-z0-9_]*)")
    list(APPEND reach "[^A-Za-z0-9_]${CMAKE_MATCH_1}[^A-Za-z0-9_]")
  endif()
endforeach()
while(reach)
  list(POP_FRONT reach pattern)
  set(rest "${source}")
  set(offset 0)
  while(rest MATCHES "${pattern}")
    string(FIND "${rest}" "${CMAKE_MATCH_0}" at)
    # The match's first character stands before the name it is about.
    math(EXPR hit "${offset} + ${at} + 1")
    string(LENGTH "${CMAKE_MATCH_0}" length)
    math(EXPR next "${at} + ${length}")
    string(SUBSTRING "${rest}" ${next} -1 rest)
    math(EXPR offset "${offset} + ${next}")
    # The helper's own definition line is no call of it.
    string(SUBSTRING "${source}" 0 ${hit} before)
    string(REGEX MATCH "[^\n]*$" line_start "${before}")
    if(line_start MATCHES "^ *[A-Za-z_][A-Za-z0-9_:<>,*& ]* $")
      continue()
    endif()
    enclosing(${hit} name)
    if(name STREQUAL "" OR name IN_LIST seen_names)
      continue()
    endif()
    list(APPEND seen_names "${name}")
    if(name IN_LIST functions)
      list(APPEND skipping "${name}")
    elseif(NOT name STREQUAL "initTestCase")
      list(APPEND reach "[^A-Za-z0-9_:.>]${name}\\(")
    endif()
  endwhile()
endwhile()

# A bracket argument holds any text as it is.
function(bracket text out)
  set(eq "=")
  while(text MATCHES "]${eq}]")
    string(APPEND eq "=")
  endwhile()
  set(${out} "[${eq}[${text}]${eq}]" PARENT_SCOPE)
endfunction()

set(entries "# Written by ListXTests.cmake after ${BINARY} was linked.\n")
bracket("${WITH_X}" wrapper)
bracket("${BINARY}" program)
bracket("${ENVIRONMENT}" entry_environment)
set(count 0)
foreach(function IN LISTS functions)
  if(whole LESS 0 AND NOT function IN_LIST skipping)
    # A skip whose text the search above cannot follow would leave the function out of
    # every entry while offscreen it stays green: refuse it.
    body_of(${function} body)
    if(body MATCHES "QSKIP\\(([^\"\n][^)\n]*)\\)")
      message(FATAL_ERROR "${BINARY}: ${function} skips with ${CMAKE_MATCH_1}, a text this listing cannot "
                          "read: skip with the words \"${marker}\" in the function, in a constant that holds "
                          "them, or in a helper it calls")
    endif()
    continue()
  endif()
  # Groups of rows (their arguments, how many each holds and the screen they run on). A
  # function with no more rows than that is named alone: its rows are then never named, and
  # any tag works. A row whose tag begins with a screen's size ("1024x600 at the foot") runs
  # on a screen of that size, in an entry of rows of that size only.
  list(LENGTH rows_${function} all)
  set(groups)
  set(sizes)
  set(screens)
  set(group)
  set(size 0)
  set(group_screen "-")
  set(sized FALSE)
  foreach(row IN LISTS rows_${function})
    if(row MATCHES "^[0-9]+x[0-9]+ ")
      set(sized TRUE)
    endif()
  endforeach()
  if(all LESS_EQUAL ROWS AND NOT sized)
    set(rows_${function})
  endif()
  macro(end_group)
    if(size GREATER 0)
      list(APPEND groups "${group}")
      list(APPEND sizes ${size})
      list(APPEND screens "${group_screen}")
      set(group)
      set(size 0)
    endif()
  endmacro()
  foreach(row IN LISTS rows_${function})
    set(row_screen "-")
    if(row MATCHES "^([0-9]+x[0-9]+) ")
      set(row_screen "${CMAKE_MATCH_1}")
    endif()
    if(NOT row_screen STREQUAL group_screen)
      end_group()
    endif()
    set(group_screen "${row_screen}")
    bracket("${function}:${row}" arg)
    string(APPEND group " ${arg}")
    math(EXPR size "${size} + 1")
    if(size EQUAL ROWS)
      end_group()
    endif()
  endforeach()
  end_group()
  if(NOT groups)
    set(groups " ${function}")
    set(sizes 1)
    set(screens "-")
    if(all GREATER 1)
      set(sizes ${all})
    endif()
  endif()
  list(LENGTH groups n)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    list(GET groups ${i} group)
    list(GET sizes ${i} cases)
    list(GET screens ${i} screen)
    set(name "${PREFIX}/${function}")
    if(n GREATER 1)
      math(EXPR number "${i} + 1")
      string(APPEND name "/${number}")
    endif()
    math(EXPR timeout "60 + ${CASE_SECONDS} * ${cases}")
    bracket("${name}" quoted)
    string(APPEND entries "add_test(${quoted} ${wrapper} ${program}${group})\n")
    # An entry runs an X server, a window manager, the application and the test: it counts
    # as two of CTest's processors, so a full run leaves room for the work each one waits on.
    set(environment "${entry_environment}")
    if(NOT screen STREQUAL "-")
      bracket("${ENVIRONMENT};QUILLOW_X_SCREEN=${screen}" environment)
    endif()
    string(APPEND entries "set_tests_properties(${quoted} PROPERTIES ENVIRONMENT ${environment} "
                          "TIMEOUT ${timeout} PROCESSORS 2 LABELS x)\n")
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()

if(count EQUAL 0)
  message(FATAL_ERROR "${BINARY} lists no function that needs an X server")
endif()
# Written only when it changed, so that a relink with the same functions touches nothing.
file(WRITE "${OUT}.new" "${entries}")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")
