@echo off
rem Unregisters the two qtsource.ax modules of this folder from both registry views; see
rem register.cmd, which does the work.
call "%~dp0register.cmd" /u
exit /b %errorlevel%
