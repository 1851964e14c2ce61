# Kernel, loader, resources, C run-time and file sources of libhwin32.
set(_k ${CMAKE_CURRENT_LIST_DIR})
list(APPEND HWIN32_KERNEL_SOURCES
  ${_k}/last_error.cpp
  ${_k}/error_mapping.cpp
  ${_k}/critical_section.cpp
  ${_k}/tick_count.cpp
  ${_k}/local_time.cpp
  ${_k}/environment.cpp
  ${_k}/process.cpp
  ${_k}/loader.cpp
  ${_k}/library_search.cpp
  ${_k}/proc_address.cpp
  ${_k}/resources.cpp
  ${_k}/path_mapping.cpp
  ${_k}/host_path.cpp
  ${_k}/search_directories.cpp
  ${_k}/text_mode.cpp
  ${_k}/crt_stream.cpp
  ${_k}/crt_handles.cpp
  ${_k}/crt_file_ops.cpp
  ${_k}/move_file.cpp
  ${_k}/file_save.cpp
  ${_k}/crt_directory.cpp
  ${_k}/crt_searchenv.cpp
  ${_k}/crt_thread.cpp
  ${_k}/system_directories.cpp
  ${_k}/char_upper.cpp
  ${_k}/file_info.cpp
  ${_k}/file_attributes.cpp
  ${_k}/file_time.cpp
  ${_k}/wildcard_match.cpp
  ${_k}/short_name.cpp
  ${_k}/short_name_assign.cpp
  ${_k}/find_file.cpp
  ${_k}/directories.cpp
)
unset(_k)
