# SPDX-License-Identifier: GPL-3.0-or-later
# Run by cpack on the staged files before it packs them: takes the compiler's version
# notes (.comment, .note) out of the programs, which carry no use on a user's machine.
find_program(OBJCOPY objcopy REQUIRED)
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(programs ${staged})
list(FILTER programs INCLUDE REGEX "/bin/[^/]+$")
foreach(program IN LISTS programs)
    execute_process(COMMAND ${OBJCOPY} --remove-section=.comment --remove-section=.note
                            ${program}
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
