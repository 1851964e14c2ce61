# USER/GDI sources of libhwin32.
set(_user ${CMAKE_CURRENT_LIST_DIR})
list(APPEND HWIN32_USER_SOURCES
  ${_user}/window_table.cpp
  ${_user}/window_class.cpp
  ${_user}/window_create.cpp
  ${_user}/window_state.cpp
  ${_user}/window_long.cpp
  ${_user}/window_text.cpp
  ${_user}/window_tree.cpp
  ${_user}/window_geometry.cpp
  ${_user}/send_message.cpp
  ${_user}/message_queue.cpp
  ${_user}/focus.cpp
  ${_user}/dialog_units.cpp
  ${_user}/dialog_create.cpp
  ${_user}/dialog_proc.cpp
  ${_user}/dialog_modal.cpp
  ${_user}/static_control.cpp
  ${_user}/button_control.cpp
  ${_user}/edit_layout.cpp
  ${_user}/edit_control.cpp
  ${_user}/list_items.cpp
  ${_user}/listbox_control.cpp
  ${_user}/combobox_control.cpp
  ${_user}/list_user_select.cpp
  ${_user}/global_memory.cpp
  ${_user}/clipboard.cpp
  ${_user}/drive.cpp
  ${_user}/render.cpp
  ${_user}/string_resources.cpp
  ${_user}/message_box.cpp
  ${_user}/sound.cpp
  ${_user}/gdi_objects.cpp
  ${_user}/gdi_metrics.cpp
  ${_user}/gdi_dc.cpp
)
