list(APPEND QUENBRELL_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/folder_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thumbnail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_facts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/exif_orientation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decode_budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decoder_pool.cpp
)
list(APPEND QUENBRELL_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/load_start.cpp
  ${CMAKE_CURRENT_LIST_DIR}/worker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/intake.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stop_reload_zoom.cpp
)
