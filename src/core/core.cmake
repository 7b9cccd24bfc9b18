# The core of the companion commands and of the page: the plan logic (the OC
# table of a plan, the whole design, the judgement of a lot, the figures of
# rectifying inspection) with nothing of a command line, a console or a
# thread. It builds on the exact engine and the simulator's pure helpers
# (yieldsim_shared) only; the thread pool the commands hand it is a library
# of its own (src/threads), so that the core builds where there are no
# threads.

include(${CMAKE_CURRENT_LIST_DIR}/sources.cmake)
add_library(yieldsim_core STATIC ${YIELDSIM_CORE_SOURCES})
target_include_directories(yieldsim_core PUBLIC src)
target_link_libraries(yieldsim_core PUBLIC yieldsim_exact yieldsim_shared)

# Fails the configuration when `target`, or anything it links, links a
# library whose name matches `forbidden`: the core stays free of the command
# line, of threads and of the simulator's files and console.
function(yieldsim_check_no_link target forbidden)
  get_target_property(links ${target} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(link MATCHES "${forbidden}")
      message(FATAL_ERROR "${target} must not link ${link}")
    endif()
    if(TARGET ${link})
      yieldsim_check_no_link(${link} "${forbidden}")
    endif()
  endforeach()
endfunction()

if(YIELDSIM_BUILD_TESTS)
  target_sources(yieldsim_tests PRIVATE
    src/core/design_report_test.cpp
    src/core/design_steps_test.cpp
    src/core/design_work_test.cpp
    src/core/design_test.cpp
    src/core/lot_report_test.cpp
    src/core/m_method_design_test.cpp
    src/core/measurement_reader_test.cpp
    src/core/multi_stage_design_cell_test.cpp
    src/core/multi_stage_design_test.cpp
    src/core/normality_test.cpp
    src/core/oc_table_test.cpp
    src/core/picture_figures_test.cpp
    src/core/plan_comparison_test.cpp
    src/core/process_model_test.cpp
    src/core/process_oc_test.cpp
    src/core/request_text_test.cpp
    src/core/risk_verdict_test.cpp
    src/core/robust_request_test.cpp
    src/core/single_stage_design_test.cpp
    src/core/wilson_interval_test.cpp
  )
  target_link_libraries(yieldsim_tests PRIVATE yieldsim_core yieldsim_thread_pool)
  # The core with the serial executor alone, linking nothing but the core.
  add_executable(yieldsim_core_serial_check src/core/serial_check.cpp)
  target_link_libraries(yieldsim_core_serial_check PRIVATE yieldsim_core)
  add_test(NAME CoreRunsWithTheSerialExecutorAlone COMMAND yieldsim_core_serial_check)
endif()
