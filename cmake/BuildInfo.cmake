# Writes the "BuildInfo" asset from git: code = commit count, commit = short hash,
# date = commit date. Run at every build; the file is only touched when it changes.
# Without git or history the values stay empty (the version text then says "editor").
execute_process(COMMAND git -c safe.directory=* rev-list --count HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE code OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE r1)
execute_process(COMMAND git -c safe.directory=* rev-parse --short HEAD WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE r2)
execute_process(COMMAND git -c safe.directory=* log -1 --format=%cs WORKING_DIRECTORY ${SOURCE_DIR}
                OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE r3)
if(NOT r1 EQUAL 0 OR NOT r2 EQUAL 0 OR NOT r3 EQUAL 0)
  set(code "")
  set(commit "")
  set(date "")
endif()
set(text "code=${code}\ncommit=${commit}\ndate=${date}\n")
set(out ${OUTPUT_DIR}/BuildInfo)
if(EXISTS ${out})
  file(READ ${out} old)
else()
  set(old "")
endif()
if(NOT old STREQUAL text)
  file(WRITE ${out} "${text}")
endif()
