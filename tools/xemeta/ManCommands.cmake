# Writes a help2man include file with a COMMANDS section: each command's own
# --help, as the tool prints it.
#   cmake -DTOOL=<xemeta> -DOUTPUT=<file.h2m> -P ManCommands.cmake
set(text "[COMMANDS]\n")
foreach(command IN ITEMS get set delete list walk convert merge diff check)
  execute_process(COMMAND ${TOOL} ${command} --help
                  OUTPUT_VARIABLE help RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${TOOL} ${command} --help failed")
  endif()
  # roff: a backslash is \e; a line may not start with a control character.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS \"${command}\"\n.nf\n${help}.fi\n")
endforeach()
file(WRITE ${OUTPUT} "${text}")
