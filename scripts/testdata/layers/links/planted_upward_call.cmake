# Compiles the planted upward call (a core file calling a detector function)
# and runs the layer link check on it; the test passes when the check names
# the call and fails.
set(here ${ROOT}/scripts/testdata/layers/links)
foreach(pair "core/uses_detector" "detector/detector_only")
  get_filename_component(dir ${WORK}/${pair} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  execute_process(COMMAND ${CXX} -c ${here}/waypost/${pair}.cc -o ${WORK}/${pair}.cc.o RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot compile ${pair}.cc")
  endif()
endforeach()
execute_process(COMMAND ${PYTHON} ${ROOT}/scripts/layers.py links --cmake ${ROOT}/waypost/CMakeLists.txt
                        --objects core=${WORK}/core/uses_detector.cc.o
                        --objects detector=${WORK}/detector/detector_only.cc.o
                RESULT_VARIABLE rc OUTPUT_VARIABLE out)
message("${out}")
if(rc EQUAL 0)
  message(FATAL_ERROR "the layer link check passed a planted upward call")
endif()
