# Packs the Windows program for users:
#   cmake -DEXE=kloverta.exe -DSTRIP=<strip> -DREADME=<text> -DLICENSE=<LICENSE> -DFOLDER=<name>
#         -DOUTPUT=<zip> -P windows-zip.cmake
# The zip holds one folder, FOLDER (kloverta-<version>-win32), so that
# "Extract here" makes that folder and nothing else; in it kloverta.exe
# (stripped), README.txt and LICENSE.txt. The texts
# get Windows line ends, and the readme a byte-order mark, so that Notepad
# shows its Russian right whatever the system's code page.
foreach(var EXE STRIP README LICENSE FOLDER OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "windows-zip.cmake: ${var} is not set")
  endif()
endforeach()

get_filename_component(output_dir ${OUTPUT} DIRECTORY)
get_filename_component(output_name ${OUTPUT} NAME)
set(top ${output_dir}/${output_name}.stage)
set(stage ${top}/${FOLDER})
file(REMOVE_RECURSE ${top})
file(MAKE_DIRECTORY ${stage})

execute_process(COMMAND ${STRIP} --strip-all -o ${stage}/kloverta.exe ${EXE} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "windows-zip.cmake: stripping ${EXE} failed")
endif()

function(windows_text source target bom)
  file(READ ${source} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  if(bom)
    string(ASCII 239 187 191 mark)  # EF BB BF
    set(text "${mark}${text}")
  endif()
  file(WRITE ${stage}/${target} "${text}")
endfunction()
windows_text(${README} README.txt TRUE)
windows_text(${LICENSE} LICENSE.txt FALSE)

file(REMOVE ${OUTPUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUTPUT} --format=zip --mtime=2026-12-22
                        ${FOLDER}
                WORKING_DIRECTORY ${top} RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "windows-zip.cmake: packing ${OUTPUT} failed")
endif()
file(REMOVE_RECURSE ${top})
