list(APPEND QUENBRELL_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/combo_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_shade.cpp
  ${CMAKE_CURRENT_LIST_DIR}/colour_contrast.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_scale.cpp
  ${CMAKE_CURRENT_LIST_DIR}/uri_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/chooser_folder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_names.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locale_folder.cpp
)
list(APPEND QUENBRELL_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/accessibility.cpp
  ${CMAKE_CURRENT_LIST_DIR}/renamer_window.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cell_renderer_frame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/drop_target.cpp
  ${CMAKE_CURRENT_LIST_DIR}/steady_button.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scroll_anchor.cpp
)
