# cmake -DPROGRAM=path -DNAME=name -DVERSION=v -DHELP=word -DOUT=file.1 -P ManPage.cmake
#
# Writes the manual page of NAME from the program's own help text, so that the
# two never disagree: "NAME HELP" gives the overview; for a program whose
# overview lists commands ("  command   summary" lines), "NAME COMMAND --help"
# gives each command's section.

function(roff_escape var text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  # A line that begins with a dot or an apostrophe would be read as a request.
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${PROGRAM} ${HELP} OUTPUT_VARIABLE overview RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${HELP} failed")
endif()

# The first line reads "NAME — what it is"; the rest is the description.
# (CMake's "^" matches wherever a search resumes, so the text is cut by
# position rather than by anchored patterns.)
string(FIND "${overview}" "\n" end)
string(SUBSTRING "${overview}" 0 ${end} first)
math(EXPR end "${end} + 1")
string(SUBSTRING "${overview}" ${end} -1 body)
string(REGEX REPLACE "^\n+" "" body "${body}")
string(FIND "${first}" " — " dash)
math(EXPR dash "${dash} + 5")
string(SUBSTRING "${first}" ${dash} -1 purpose)
string(TOUPPER "${NAME}" title)

roff_escape(purpose "${purpose}")
roff_escape(body "${body}")
set(page ".TH ${title} 1 \"\" \"${NAME} ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\n${NAME} \\- ${purpose}\n")
string(APPEND page ".SH DESCRIPTION\n.nf\n${body}.fi\n")

# Commands listed in the overview, "  name  summary" between the usage line
# and the first empty line after it.
string(REGEX MATCHALL "\n  [a-z][a-z-]*  " listed "${overview}")
set(commands "")
foreach(line ${listed})
  string(STRIP "${line}" command)
  execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE help RESULT_VARIABLE status
    ERROR_QUIET)
  if(status EQUAL 0 AND help MATCHES "^Usage: ${NAME} ${command}")
    list(APPEND commands "${command}")
    # What every command shares is in the description already.
    string(FIND "${help}" "\nEvery command takes:" shared)
    if(shared GREATER 0)
      math(EXPR shared "${shared} + 1")
      string(SUBSTRING "${help}" 0 ${shared} help)
    endif()
    roff_escape(help "${help}")
    string(APPEND sections ".SS ${NAME} ${command}\n.nf\n${help}.fi\n")
  endif()
endforeach()
if(commands)
  string(APPEND page ".SH COMMANDS\n${sections}")
endif()
string(APPEND page ".SH FILES\n.nf\n\$XDG_DATA_HOME/Palisor/ (or ~/.local/share/Palisor/)\n.fi\n")
string(APPEND page ".SH SEE ALSO\n")
if(NAME STREQUAL "palisor")
  string(APPEND page ".BR psr (1)\n")
else()
  string(APPEND page ".BR palisor (1)\n")
endif()

file(WRITE ${OUT} "${page}")
execute_process(COMMAND gzip -9nf ${OUT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip ${OUT} failed")
endif()
