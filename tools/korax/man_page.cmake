# The manual page of korax, made by help2man from the tool's own help: the command list of
# `korax --help`, then a COMMANDS section with the help of each command, so that the page says
# what the tool says and cannot fall behind it.
#
# cmake -DKORAX=<tool> -DHELP2MAN=<help2man> -DOUTPUT=<korax.1.gz> -P man_page.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${KORAX} --help OUTPUT_VARIABLE help COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCH "Subcommands:\n(.*)" listing "${help}")
string(REGEX MATCHALL "\n  ([a-z][a-z0-9-]*) " names "\n${CMAKE_MATCH_1}")
set(include "[NAME]\nkorax \\- the command line of the KORAX acquisition interface library\n")
string(APPEND include "[COMMANDS]\n")
foreach(name IN LISTS names)
  string(STRIP "${name}" name)
  execute_process(COMMAND ${KORAX} ${name} --help OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
  # Backslashes and leading dots or quotes mean something to roff.
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "\n([.'])" "\n\\\\&\\1" text "\n${text}")
  string(APPEND include ".SS korax ${name}\n.nf${text}.fi\n")
endforeach()
string(APPEND include "[SEE ALSO]\nThe README of the korax package, in /usr/share/doc/korax.\n")

get_filename_component(directory ${OUTPUT} DIRECTORY)
set(include_file ${directory}/korax.h2m)
file(WRITE ${include_file} "${include}")
string(REGEX REPLACE "\\.gz$" "" page ${OUTPUT})
execute_process(COMMAND ${HELP2MAN} --no-info --section 1 --include ${include_file}
                        --output ${page} ${KORAX}
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND gzip -n -9 -f ${page} COMMAND_ERROR_IS_FATAL ANY)
