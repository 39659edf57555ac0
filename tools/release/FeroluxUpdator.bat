@echo off
rem Completes a self-update. Ferolux.exe has unpacked the update archive into its folder, this script beside the
rem new program folder update\, and ends as soon as this script has. Its files can be replaced only once it has
rem ended, so a second, detached run of this script waits for that (up to a minute), moves the new files into
rem place and starts the new version in its folder.
setlocal
cd /d "%~dp0"
if /i not "%~1"=="finish" (
    start "" /min cmd /c ""%~f0" finish"
    exit /b 0
)
set tries=0
:wait
rem The running program's executable cannot be replaced; this succeeds once it has ended.
move /y "update\Ferolux.exe" "Ferolux.exe" >nul 2>&1 && goto moved
set /a tries+=1
if %tries% geq 60 exit /b 1
ping -n 2 127.0.0.1 >nul
goto wait
:moved
xcopy "update\*" "." /e /i /y /q >nul
rmdir /s /q "update"
start "" "%~dp0Ferolux.exe"
