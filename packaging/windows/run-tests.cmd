@echo off
rem Runs the Windows tests of tovrin_video_encoder on this machine, from this folder; the exit
rem code is 0 when every test passed. Arguments go to each test program, for example
rem   run-tests.cmd --gtest_filter=Mp4Run.*
rem The tests write their frames and outputs under %TEMP% and remove them again. Here the real
rem Media Foundation encodes, so the MP4 tests that Wine skips run too.
setlocal
cd /d "%~dp0"
set failed=0
for %%p in (tovrin_pixels_tests tovrin_tests) do (
  echo ===== %%p
  %%p.exe %*
  if errorlevel 1 set failed=1
)
if "%failed%"=="1" (
  echo Some tests failed.
  exit /b 1
)
echo All tests passed.
exit /b 0
