# The item view's upkeep: a library of its own on gtkmm alone, which knows nothing of the
# window, the loading or the renaming.
set(QUENBRELL_ITEMVIEW_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/item_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/toolkit_reaches.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icon_view_pacing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_cell_feed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_size_watch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/accessible_item_texts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_accessibles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_telling_queue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_icon_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/icon_view_layout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/cell_renderer_cached_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/markup_paragraphs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_measure.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_size_proof.cpp
)
