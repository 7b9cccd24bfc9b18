# The sources of the pictures, from the top of the checkout: the one list of
# them, for their library here and for the page's WebAssembly build.
set(YIELDSIM_CHART_SOURCES
  src/chart/canvas.cpp
  src/chart/label_layout.cpp
  src/chart/lot_chart.cpp
  src/chart/plan_chart.cpp
  src/chart/process_chart.cpp
  src/chart/svg_writer.cpp
  src/chart/watched_lot_chart.cpp
)
