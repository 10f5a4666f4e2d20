# Read by cpack before it packs: the time every file in the package carries.
# SOURCE_DATE_EPOCH, when set, is taken as it is; else the time of the last
# commit when the sources are a git checkout of their own; else the time of
# the changelog's latest entry. Two builds of the same sources in two folders
# then give the same package, byte for byte.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(
    COMMAND git -C ${CPACK_QUILLMERE_SOURCE_DIR} rev-parse --show-toplevel
    OUTPUT_VARIABLE quillmere_top OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE quillmere_not_git ERROR_QUIET)
  set(quillmere_time "")
  if(NOT quillmere_not_git AND quillmere_top STREQUAL CPACK_QUILLMERE_SOURCE_DIR)
    execute_process(
      COMMAND git -C ${CPACK_QUILLMERE_SOURCE_DIR} log -1 --format=%ct
      OUTPUT_VARIABLE quillmere_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT quillmere_time MATCHES "^[0-9]+$")
    execute_process(
      COMMAND dpkg-parsechangelog -l ${CPACK_QUILLMERE_CHANGELOG} -S Timestamp
      OUTPUT_VARIABLE quillmere_time OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${quillmere_time})
endif()
