# The pictures of both companions and the page: the SVG writer and the
# canvas of panels, curves and labels that the report's picture and the
# plan's share, and the plan's picture itself, drawn from the figures the
# core computes. Nothing of a command line or a thread.
include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)
add_library(yieldsim_chart STATIC ${YIELDSIM_CHART_SOURCES})
target_include_directories(yieldsim_chart PUBLIC src)
target_link_libraries(yieldsim_chart PUBLIC yieldsim_core)

if(YIELDSIM_BUILD_TESTS)
  target_sources(yieldsim_tests PRIVATE src/chart/lot_chart_test.cpp src/chart/plan_chart_test.cpp
    src/chart/process_chart_test.cpp src/chart/svg_writer_test.cpp src/chart/watched_lot_chart_test.cpp)
  target_link_libraries(yieldsim_tests PRIVATE yieldsim_chart)
endif()
