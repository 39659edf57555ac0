@echo off
rem Completes a self-update. Ferolux.exe has unpacked the update archive into its staging folder, checked every
rem file there against the signed list, started this script from there, and ends as soon as it has returned. The
rem script copies itself out of the staging folder (which it removes at the end) and starts the copy detached,
rem which waits for the program to end (up to a minute), moves the running version's files aside, moves the new
rem ones in and starts the new version. When the new version has not shown its main window within the limit (it
rem then writes its version into the mark file, which this script removed before the start), or has ended before,
rem the new files go, the old ones come back, the note names the version that did not start, and the old version
rem is started again, which tells the trader. Either way the staging folder, the files set aside and the archive
rem are removed.
rem Arguments, all given by the program: TARGET STAGING PROGRAM PID VERSION MARK NOTE LIMIT ARCHIVE (see
rem FeroluxUpdator.sh). Every value is used in quotes, never as a command. Each step is judged by what it left
rem on disk (if exist), not by an exit status, which not every cmd sets alike.
setlocal EnableExtensions DisableDelayedExpansion
if /i "%~1"=="finish" goto finish
if "%~9"=="" exit /b 2
set "self=%TEMP%\FeroluxUpdator-%~4.bat"
copy /y "%~f0" "%self%" >nul 2>&1
if not exist "%self%" exit /b 1
start "" /min cmd /d /c ""%self%" finish "%~1" "%~2" "%~3" "%~4" "%~5" "%~6" "%~7" "%~8" "%~9""
exit /b 0

:finish
shift
set "target=%~1"
set "staging=%~2"
set "program=%~3"
set "version=%~5"
set "mark=%~6"
set "note=%~7"
set "limit=%~8"
set "archive=%~9"
set "new=%staging%\update"
set "aside=%target%\FeroluxUpdate.old"
set "probe=%staging%\held.probe"
set "self=%~f0"

rem A running program's file cannot be replaced: a copy of it moved over it stays where it was while the program
rem runs. Once it has ended the copy replaces it, byte for byte the same.
set tries=0
:waitold
call :held "%target%\%program%"
if "%held%"=="0" goto oldended
set /a tries+=1
if %tries% geq 60 goto tidy
ping -n 2 127.0.0.1 >nul
goto waitold
:oldended

if exist "%aside%" rmdir /s /q "%aside%"
mkdir "%aside%\files" >nul 2>&1
if not exist "%aside%\files\" goto failed
dir /b /a "%new%" >"%aside%\names.txt"
type nul >"%aside%\moved.txt"
rem First every file of the running version that the new one replaces goes aside, then the new ones come in.
for /f "usebackq delims=" %%n in ("%aside%\names.txt") do (
    if exist "%target%\%%n" move "%target%\%%n" "%aside%\files\%%n" >nul 2>&1
    if exist "%target%\%%n" goto failed
)
for /f "usebackq delims=" %%n in ("%aside%\names.txt") do (
    >>"%aside%\moved.txt" echo %%n
    move "%new%\%%n" "%target%\%%n" >nul 2>&1
    if not exist "%target%\%%n" goto failed
)

if exist "%mark%" del /f /q "%mark%"
start "" /d "%target%" "%target%\%program%"
set waited=0
set seen=0
:waitnew
call :marked
if "%marked%"=="1" goto started
rem Ended before it marked a good start: its file can be replaced again once it has been seen held.
call :held "%target%\%program%"
if "%held%"=="1" set seen=1
if "%seen%%held%"=="10" goto newended
set /a waited+=1
if %waited% gtr %limit% goto newhangs
ping -n 2 127.0.0.1 >nul
goto waitnew

:newended
call :marked
if "%marked%"=="1" goto started
goto failed

:newhangs
taskkill /f /im "%program%" >nul 2>&1
set tries=0
:waitkilled
call :held "%target%\%program%"
if "%held%"=="0" goto failed
set /a tries+=1
if %tries% geq 30 goto failed
ping -n 2 127.0.0.1 >nul
goto waitkilled

:started
if exist "%note%" del /f /q "%note%"
goto tidy

:failed
rem What was moved in goes, what was set aside comes back.
if exist "%aside%\moved.txt" for /f "usebackq delims=" %%n in ("%aside%\moved.txt") do (
    if exist "%target%\%%n\*" (rmdir /s /q "%target%\%%n") else if exist "%target%\%%n" del /f /q "%target%\%%n"
)
if exist "%aside%\names.txt" for /f "usebackq delims=" %%n in ("%aside%\names.txt") do (
    if exist "%aside%\files\%%n" move "%aside%\files\%%n" "%target%\%%n" >nul 2>&1
)
>"%note%" echo %version%
call :remove
start "" /d "%target%" "%target%\%program%"
del /f /q "%self%" >nul 2>&1
exit /b 1

:tidy
call :remove
del /f /q "%self%" >nul 2>&1
exit /b 0

:remove
if exist "%aside%" rmdir /s /q "%aside%"
if exist "%staging%" rmdir /s /q "%staging%"
if exist "%archive%" del /f /q "%archive%"
exit /b 0

rem held: 1 while a program runs from the file, else 0 (also when there is no such file).
:held
set held=0
if not exist "%~1" exit /b 0
copy /y "%~1" "%probe%" >nul 2>&1
if not exist "%probe%" exit /b 0
move /y "%probe%" "%~1" >nul 2>&1
if exist "%probe%" (
    set held=1
    del /f /q "%probe%" >nul 2>&1
)
exit /b 0

rem marked: 1 once the mark file holds something.
:marked
set marked=0
if exist "%mark%" for %%m in ("%mark%") do if %%~zm gtr 0 set marked=1
exit /b 0
