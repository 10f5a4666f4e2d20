# The unit tests' sources, each named once, for both builds: the Linux build
# (tests/CMakeLists.txt) makes one executable per folder from them, the
# Windows build (tests/windows_tests.cmake) the executables it runs under Wine.

# Rules and parsers that touch no file system: both builds run these.
set(quillmere_portable_test_sources
  text/ascii_test.cpp
  text/drive_test.cpp
  text/escape_test.cpp
  text/find_bytes_test.cpp
  text/lines_test.cpp
  text/utf8_test.cpp
  settings/ini_file_test.cpp
  settings/settings_warnings_test.cpp
  http/file_conditions_test.cpp
  http/form_boundary_test.cpp
  http/framing_test.cpp
  http/guards_test.cpp
  upload/form_reader_test.cpp
  upload/multipart_parser_test.cpp
  web/index_page_test.cpp
  web/page_test.cpp
  web/path_join_test.cpp
  web/stored_file_path_test.cpp
  web/destination_name_test.cpp
  web/staging_name_test.cpp
  platform/windows/windows_names_test.cpp)

# The request rules decided in process, by each build's own handlers.
set(quillmere_http_handler_test_sources
  http/access_line_test.cpp
  http/failure_test.cpp
  http/request_plan_test.cpp
  http/sending_test.cpp
  http/stored_file_answer_test.cpp)

# What works in the Linux test helpers' temporary folders.
set(quillmere_linux_test_sources
  settings/settings_test.cpp
  log/event_log_test.cpp
  log/event_log_file_test.cpp
  web/inventory_test.cpp
  web/stored_file_test.cpp
  upload/staging_test.cpp
  upload/store_test.cpp
  upload/sweep_test.cpp
  platform/folder_test.cpp
  platform/folder_open_beneath_test.cpp
  platform/staged_file_test.cpp
  platform/staged_file_writeback_test.cpp
  server/stop_bounds_test.cpp)

# Staging and storing with system calls failing on demand, in an executable
# of their own that stands in for those calls (upload/failing_calls.cpp).
set(quillmere_failing_call_test_sources
  upload/buffer_pool_failures_test.cpp
  upload/failing_calls.cpp
  upload/store_failures_test.cpp
  upload/upload_failures_test.cpp)

# Work handed between threads: the Linux build runs these under
# ThreadSanitizer too.
set(quillmere_threaded_test_sources
  log/event_log_durable_test.cpp
  log/event_log_rotation_test.cpp
  upload/buffer_pool_test.cpp
  upload/disk_lane_test.cpp
  upload/incoming_upload_test.cpp
  upload/part_budget_test.cpp
  work/blocking_work_test.cpp)

# Sessions served in process over loopback connections, their disk work on
# the blocking-work pool, and the helpers they share: both builds run these,
# the Linux build under ThreadSanitizer too.
set(quillmere_session_test_support_sources
  support/captured_stream.cpp
  support/in_process_server.cpp
  support/session_table.cpp)
set(quillmere_session_test_sources
  http/session_test.cpp
  http/session_console_test.cpp
  http/upload_large_session_test.cpp
  http/upload_names_session_test.cpp
  http/upload_session_test.cpp)

# The log writers' threads over a pipe put in place of standard output or
# error: the Linux build runs these, under ThreadSanitizer too.
set(quillmere_log_writer_test_sources
  log/access_log_test.cpp
  log/error_stream_test.cpp)

# What only Windows does: code-page text, refused names, staging and opening.
set(quillmere_windows_test_sources
  platform/windows/system_text_test.cpp
  platform/windows/system_text_error_test.cpp
  platform/windows/staged_file_test.cpp
  platform/windows/folder_absolute_path_test.cpp
  platform/windows/folder_open_beneath_test.cpp
  platform/windows/process_stop_signals_test.cpp)
