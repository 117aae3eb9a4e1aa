# Fails when the program holds a symbol of the slitter, slit pinch,
# slit-waste counter, their sequences or the slitter move action.
execute_process(COMMAND ${NM} -C ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "nm failed on ${PROGRAM}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(names
  CSlitter CSlitPinch CSlitWaste g_cSlitterL g_cSlitterR g_cSlitPinch g_cSlitWaste g_LSlitEnc g_RSlitEnc
  g_StpSlitter g_ChopSlitterL g_ChopSlitterR g_ChopSlitPinch
  SecondFeedStepper CheckSlitters SeqMoveSlitters SeqMoveSlitPinch SeqSlittersToHome SlittersToHomeIfFiveInch
  RightSlitterToMax SettleSlitters ComputeSlitterTargets SplitCutPositions SlitterGuardOffNeeded
  SlittersForCommand ActionSlitterMove ActSlitterMove SeqSlitterMove SlitterLog ClearSlitterWaste
  SlitterCommandFromHost SlitterMoveCommand IsSerialNumberUnset)
set(found "")
foreach(line IN LISTS lines)
  foreach(name IN LISTS names)
    string(FIND "${line}" "${name}" at)
    if(NOT at EQUAL -1)
      list(APPEND found "${line}")
    endif()
  endforeach()
endforeach()
if(found)
  list(REMOVE_DUPLICATES found)
  string(REPLACE ";" "\n  " text "${found}")
  message(FATAL_ERROR "slitter names in the model 5310 program:\n  ${text}")
endif()
list(LENGTH lines count)
if(count LESS 1000)
  message(FATAL_ERROR "too few symbols in ${PROGRAM}: not a firmware program")
endif()
