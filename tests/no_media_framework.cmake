# The Windows program where Media Foundation is missing, as on the N editions of Windows: Wine
# runs it with the framework's two libraries disabled. The program starts; every run, whatever
# the format, ends at the start of the framework with the loader's status before any file is
# touched, unless its command line is refused first; the version and the usage still work.
#   cmake -DWINE_RUN=... -DPROGRAM=... -DWORK_DIR=... -DVERSION=... -P no_media_framework.cmake

function(expect_run label expected_code expected_out expected_err)
  execute_process(COMMAND ${WINE_RUN} ${PROGRAM} ${ARGN}
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  # The lines end in CR LF, which may reach here as LF; the line ends are the other tests' matter.
  string(REPLACE "\r" "" out "${out}")
  string(REPLACE "\r" "" err "${err}")
  if(NOT code STREQUAL expected_code OR NOT out STREQUAL expected_out OR
     NOT err STREQUAL expected_err)
    message(SEND_ERROR "${label}: exit ${code}, standard output [${out}], standard error [${err}]; "
      "expected exit ${expected_code}, [${expected_out}], [${expected_err}]")
  endif()
endfunction()

# The prefix is made, if it is not there yet, with everything enabled.
expect_run("--version with the framework" 0 "Tovrin Native Motion Encoder ${VERSION}\n" ""
  --version)

set(ENV{WINEDLLOVERRIDES} "mscoree,mshtml=;mfplat,mfreadwrite=d")
expect_run("--version" 0 "Tovrin Native Motion Encoder ${VERSION}\n" "" --version)
expect_run("no arguments" 2 ""
  "Usage: tovrin_video_encoder.exe --format mp4|webp|webm --frames-dir PATH --output FILE \
--width N --height N --fps N --frame-count N --quality high|balanced|compact\n")
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(format webp webm mp4)
  # An earlier output stays as it was.
  set(output ${WORK_DIR}/earlier.${format})
  file(WRITE ${output} "earlier output")
  expect_run(${format} 1 ""
    "Tovrin motion encoder error: MFStartup failed (HRESULT 0x8007007E).\n"
    --format ${format} --frames-dir Z:${WORK_DIR}/frames --output Z:${output}
    --width 16 --height 12 --fps 10 --frame-count 2)
  file(READ ${output} kept)
  if(NOT kept STREQUAL "earlier output")
    message(SEND_ERROR "${format}: the earlier output was changed")
  endif()
endforeach()
# Keeping alpha in an MP4 is refused with the other checks of the command line, before the
# framework is asked for, and nothing is touched.
set(output ${WORK_DIR}/earlier.mp4)
expect_run("mp4 keeping alpha" 1 ""
  "Tovrin motion encoder error: The mp4 format cannot keep alpha.\n"
  --format mp4 --frames-dir Z:${WORK_DIR}/frames --output Z:${output}
  --width 16 --height 12 --fps 10 --frame-count 2 --alpha keep)
file(READ ${output} kept)
if(NOT kept STREQUAL "earlier output")
  message(SEND_ERROR "mp4 keeping alpha: the earlier output was changed")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
