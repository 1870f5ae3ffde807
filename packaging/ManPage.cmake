# Writes a program's manual page from its own --help text, so that the two never differ, and
# compresses it as Debian wants (gzip -9, no name or time in the header). With -DCOMMANDS=ON the
# commands its help lists get a section each, from PROGRAM COMMAND --help.
# cmake -DPROGRAM=path -DNAME=name -DSECTION=n -DSUMMARY=text -DVERSION=v -DSEE_ALSO=a(1),b(8)
#       [-DCOMMANDS=ON] -DOUTPUT=path.gz -P ManPage.cmake
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR help STREQUAL "")
    message(FATAL_ERROR "${PROGRAM} --help failed (${result})")
endif()

# The first line is the usage line; the rest is shown as it is on a terminal.
string(REGEX REPLACE "\n$" "" help "${help}")
string(FIND "${help}" "\n" lineEnd)
string(SUBSTRING "${help}" 0 ${lineEnd} usage)
math(EXPR restStart "${lineEnd} + 1")
string(SUBSTRING "${help}" ${restStart} -1 description)
string(REGEX REPLACE "^usage: ${NAME} ?" "" synopsis "${usage}")

# roff reads a backslash as an escape, and a line starting with . or ' as a request; a hyphen
# is typed \- so that options copied from the page work.
function(roff_escape text out)
    string(REPLACE "\\" "\\e" text "${text}")
    string(REPLACE "-" "\\-" text "${text}")
    string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()
roff_escape("${synopsis}" synopsis)
roff_escape("${description}" description)
roff_escape("${SUMMARY}" summary)
string(TOUPPER "${NAME}" title)

set(commands "")
if(COMMANDS)
    # The help's command lines: two spaces, the command's name, a space.
    string(REGEX MATCHALL "\n  [a-z][a-z-]* " names "\n${description}")
    list(TRANSFORM names STRIP)
    list(REMOVE_DUPLICATES names)
    string(APPEND commands ".SH COMMANDS\n")
    foreach(command IN LISTS names)
        execute_process(COMMAND ${PROGRAM} ${command} --help OUTPUT_VARIABLE text
                        RESULT_VARIABLE result)
        if(NOT result EQUAL 0 OR text STREQUAL "")
            message(FATAL_ERROR "${PROGRAM} ${command} --help failed (${result})")
        endif()
        string(REGEX REPLACE "\n$" "" text "${text}")
        roff_escape("${text}" text)
        string(APPEND commands ".SS ${command}\n.nf\n${text}\n.fi\n")
    endforeach()
endif()

string(REPLACE "," ";" pages "${SEE_ALSO}")
list(TRANSFORM pages REPLACE "^(.+)\\(([0-9])\\)$" ".BR \\1 (\\2)")
list(JOIN pages ",\n" seeAlso)

get_filename_component(page "${OUTPUT}" NAME_WLE)
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(WRITE "${folder}/${page}"
".TH ${title} ${SECTION} \"\" \"ledgerhub ${VERSION}\" \"ledgerhub\"
.SH NAME
${NAME} \\- ${summary}
.SH SYNOPSIS
.B ${NAME}
${synopsis}
.SH DESCRIPTION
.nf
${description}
.fi
${commands}.SH SEE ALSO
${seeAlso}
")
execute_process(COMMAND gzip -9nf "${folder}/${page}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip of ${folder}/${page} failed")
endif()
