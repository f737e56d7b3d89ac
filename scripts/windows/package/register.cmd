@echo off
rem Registers the two qtsource.ax modules of this folder with DirectShow, each in its own
rem registry view: x64\qtsource.ax with the native regsvr32 (64-bit view) and x86\qtsource.ax
rem with the 32-bit regsvr32 (32-bit view); on 32-bit Windows only x86\qtsource.ax.
rem
rem   register.cmd        register both
rem   register.cmd /u     unregister both (what unregister.cmd does)
rem
rem Registration writes below HKEY_LOCAL_MACHINE: run without administrator rights, the script
rem asks for them (a UAC prompt) and runs itself again elevated. Exit status 0 when every
rem module did what was asked.
setlocal
set "here=%~dp0"
set "mode=%~1"
set "action=registered"
if "%mode%"=="" goto :elevation
set "action=unregistered"
if /i "%mode%"=="/u" goto :elevation
echo usage: %~nx0 [/u]
exit /b 2

:elevation
rem "net session" succeeds only in an elevated process.
net session >nul 2>&1
if not errorlevel 1 goto :elevated
echo Administrator rights are needed: asking for them.
set "arguments="
if not "%mode%"=="" set "arguments=-ArgumentList '/u'"
powershell -NoProfile -Command "exit (Start-Process -FilePath '%~f0' %arguments% -Verb RunAs -Wait -PassThru).ExitCode"
exit /b %errorlevel%

:elevated
rem The native System32 as seen from this cmd: a 32-bit cmd on 64-bit Windows reaches it as
rem Sysnative. SysWOW64 exists only on 64-bit Windows and holds the 32-bit regsvr32 there.
set "native=%SystemRoot%\System32"
if defined PROCESSOR_ARCHITEW6432 set "native=%SystemRoot%\Sysnative"
set status=0
if exist "%SystemRoot%\SysWOW64\regsvr32.exe" (
    call :regsvr32 "%native%\regsvr32.exe" "%here%x64\qtsource.ax"
    call :regsvr32 "%SystemRoot%\SysWOW64\regsvr32.exe" "%here%x86\qtsource.ax"
) else (
    call :regsvr32 "%native%\regsvr32.exe" "%here%x86\qtsource.ax"
)
exit /b %status%

rem :regsvr32 REGSVR32 MODULE: one module, its result printed and kept in status.
:regsvr32
"%~1" /s %mode% "%~2"
if errorlevel 1 (
    echo %~2: not %action% ^(regsvr32 status %errorlevel%^)
    set status=1
) else (
    echo %~2: %action%
)
exit /b 0
