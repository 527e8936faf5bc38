# Run after a test program is linked (cmake -P): writes the CTest entries of its X test
# functions, each running on a display of its own through with_x.sh, so that CTest runs them
# side by side and a function added to the program gets its entry with the next build.
#
# The functions are the ones the program itself lists (-datatags, which runs only the _data
# functions) and declares X functions (tests/common/XTests.h): "X_TEST void name()", or
# every function of a class holding Q_CLASSINFO("XTests", "every function"). A function
# with more rows than ROWS runs in groups of ROWS rows (named by their tags), one entry a
# group, named <prefix>/<function>/<n>. A row whose tag begins with a screen's size
# ("1280x720 ...") runs on an X screen of that size (with_x.sh reads QUILLOW_X_SCREEN),
# grouped with rows of that size only.
#
# In: BINARY, SOURCES (the program's sources), PREFIX (app/dropwaits_x), WITH_X (the
# wrapper), OUT (the file written), ROWS, CASE_SECONDS (the limit per row, with a minute
# more per entry), ENVIRONMENT (of each entry).

cmake_minimum_required(VERSION 3.25)

# Run with LISTED and TESTS (the tests' folder) after every test program is linked, whether it
# has a quillow_x_tests line or not.
if(DEFINED LISTED)
  # A function that skips for want of X without the mark is caught as it runs: in a run
  # without X, a skip of a function that is not an X function fails it (tests/common/XTests.cpp).
  # A function could still pass offscreen without doing anything, by returning where it would
  # skip: so a test asks whether it runs on X only through XTests::onX() (tests/common/XTests.h),
  # which fails a function not declared X_TEST, and the plain ways of asking are refused here,
  # in the program's sources and in every header of the tests' folders. Comments do not count,
  # nor does a child's environment.
  # The text without its comments (a string that holds "//" or "/*" loses a piece too: the
  # check then sees less, never more).
  function(without_comments text out)
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    set(code "")
    while(TRUE)
      string(FIND "${text}" "/*" open)
      if(open EQUAL -1)
        break()
      endif()
      math(EXPR inside "${open} + 2")
      string(SUBSTRING "${text}" ${inside} -1 rest)
      string(FIND "${rest}" "*/" close)
      if(close EQUAL -1)
        break()
      endif()
      string(SUBSTRING "${text}" 0 ${open} before)
      string(APPEND code "${before} ")
      math(EXPR after "${close} + 2")
      string(SUBSTRING "${rest}" ${after} -1 text)
    endwhile()
    set(${out} "${code}${text}" PARENT_SCOPE)
  endfunction()

  file(GLOB shared "${TESTS}/common/*.cpp" "${TESTS}/*/*.h")
  foreach(file IN LISTS SOURCES shared)
    if(file MATCHES "/XTests\\.(h|cpp)$")
      continue()
    endif()
    file(READ "${file}" text)
    without_comments("${text}" text)
    # This process's own environment, read by the variable's name.
    set(own "(getenv|secure_getenv|qgetenv|qEnvironmentVariable[A-Za-z]*|systemEnvironment[ \t\n]*\\([ \t\n]*\\)[ \t\n]*\\.[ \t\n]*(value|contains))")
    set(env "${own}[ \t\n]*\\([ \t\n]*(QStringLiteral\\(|QByteArrayLiteral\\(|QLatin1String\\(|u)?\"(DISPLAY|WAYLAND_DISPLAY|QT_QPA_PLATFORM)\"")
    if(text MATCHES "[^A-Za-z0-9_](platformName[ \t\n]*\\(|QX11Application|x11Application|QWaylandApplication|QX11Info|primaryScreen[ \t\n]*\\([ \t\n]*\\)[ \t\n]*->[ \t\n]*name[ \t\n]*\\()|${env}|/tmp/\\.X11-unix")
      message(FATAL_ERROR "${file} asks whether it runs on X by itself (${CMAKE_MATCH_0}): ask XTests::onX() "
                          "(tests/common/XTests.h), which answers a function declared X_TEST and fails any other, "
                          "so that CTest lists every function that needs X")
    endif()
  endforeach()
  if(LISTED)
    return()
  endif()
  # Only a program that has a quillow_x_tests line may declare X functions, else they would
  # run nowhere.
  foreach(file IN LISTS SOURCES)
    file(READ "${file}" text)
    if(text MATCHES "[^A-Za-z0-9_]X_TEST[ \t\n]+void[ \t\n]+[A-Za-z_][A-Za-z0-9_]*|Q_CLASSINFO\\(\"XTests\"")
      message(FATAL_ERROR "${file} declares X functions (${CMAKE_MATCH_0}), but its program has no "
                          "quillow_x_tests line in tests/CMakeLists.txt: add one, or they run nowhere")
    endif()
  endforeach()
  return()
endif()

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

# The X functions say so where they are declared (tests/common/XTests.h): "X_TEST void
# name(", or the class's Q_CLASSINFO("XTests", "every function"), which the program's
# own skip reads too, so a function is skipped offscreen only when it is listed here.
set(every FALSE)
if(source MATCHES "Q_CLASSINFO\\(\"XTests\", *\"every function\"\\)")
  set(every TRUE)
endif()
string(REGEX MATCHALL "[^A-Za-z0-9_]X_TEST[ \t\n]+void[ \t\n]+[A-Za-z_][A-Za-z0-9_]*\\(" marked "${source}")
set(declared)
foreach(m IN LISTS marked)
  string(REGEX REPLACE ".*void[ \t\n]+([A-Za-z_][A-Za-z0-9_]*)\\($" "\\1" name "${m}")
  if(NOT name IN_LIST functions)
    message(FATAL_ERROR "${BINARY}: ${name} is declared X_TEST but the program lists no such test function: "
                        "declare it among the private slots")
  endif()
  list(APPEND declared "${name}")
endforeach()
if((every OR declared) AND NOT source MATCHES "SKIP_X_TEST_OFFSCREEN\\(\\)")
  message(FATAL_ERROR "${BINARY} holds X functions but never calls SKIP_X_TEST_OFFSCREEN(): call it first in "
                      "initTestCase() and init(), or offscreen they run without X")
endif()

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
  if(NOT every AND NOT function IN_LIST declared OR function MATCHES "^(initTestCase|cleanupTestCase|init|cleanup)$")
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
