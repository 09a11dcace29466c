list(APPEND QUENBRELL_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/batch_journal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch_recovery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_moves.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_reading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/naming_rule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_markup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rename_batch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/repeat_click.cpp
  ${CMAKE_CURRENT_LIST_DIR}/typed_number.cpp
)
list(APPEND QUENBRELL_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/preview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rename_execute.cpp
  ${CMAKE_CURRENT_LIST_DIR}/undo.cpp
)
