# The per-user installer on a real Windows: a silent install (exit code 0) puts the program into
# %LOCALAPPDATA%\Programs\Alembra Agent with a Start-menu shortcut and an uninstall entry under HKCU, which asks for
# no elevation; the silent uninstall (which goes on from a copy of itself) removes the entry, the shortcut and the
# program within a minute.
# usage: pwsh -File windows_installer_native.ps1 -Setup alembra-agent-VERSION-windows-x64-setup.exe
param([Parameter(Mandatory)] [string] $Setup)
$ErrorActionPreference = 'Stop'
$folder = Join-Path $env:LOCALAPPDATA 'Programs\Alembra Agent'
$key = 'HKCU:\Software\Microsoft\Windows\CurrentVersion\Uninstall\Alembra Agent'
$shortcut = Join-Path ([Environment]::GetFolderPath('Programs')) 'Alembra Agent.lnk'
$version = [regex]::Match((Split-Path -Leaf $Setup), 'alembra-agent-([0-9.]+)-windows-x64-setup\.exe').Groups[1].Value

$install = Start-Process -FilePath $Setup -ArgumentList '/S' -Wait -PassThru
if ($install.ExitCode -ne 0) { throw "silent install: exit code $($install.ExitCode)" }
if (-not (Test-Path (Join-Path $folder 'alembra-agent.exe'))) { throw "no alembra-agent.exe in $folder" }
if (-not (Test-Path $shortcut)) { throw "no Start-menu shortcut at $shortcut" }
$entry = Get-ItemProperty $key
if ($entry.DisplayVersion -ne $version) { throw "the entry says version $($entry.DisplayVersion), not $version" }
if ($entry.InstallLocation -ne $folder) { throw "the entry's InstallLocation is $($entry.InstallLocation)" }
Write-Output "installed $version into $folder, with its Start-menu shortcut and uninstall entry"

$uninstall = Start-Process -FilePath (Join-Path $folder 'uninstall.exe') -ArgumentList '/S' -Wait -PassThru
if ($uninstall.ExitCode -ne 0) { throw "silent uninstall: exit code $($uninstall.ExitCode)" }
$deadline = (Get-Date).AddSeconds(60)
while ((Test-Path $key) -or (Test-Path (Join-Path $folder 'alembra-agent.exe'))) {
    if ((Get-Date) -gt $deadline) { throw 'the silent uninstall did not finish within 60 s' }
    Start-Sleep -Milliseconds 250
}
if (Test-Path $shortcut) { throw "the uninstall left $shortcut" }
Write-Output 'the silent uninstall removed the program, its shortcut and its entry'
