# The portable ZIP's program on a real Windows, as a screen reader meets it: started from its unpacked folder, its
# window found through Windows UI Automation (System.Windows.Automation), then each control found inside it by its
# Italian accessible name. The cross-built uia_probe.exe (tests/app/uia_probe.cpp) asks the flat API for the window's
# element as under Wine. Closing the window must end the program with exit code 0.
# usage: pwsh -NoProfile -File windows_uia_walk.ps1 -Program ...\alembra-agent.exe [-Probe ...\uia_probe.exe]
param(
    [Parameter(Mandatory)] [string] $Program,
    [string] $Probe
)
$ErrorActionPreference = 'Stop'
$PSNativeCommandUseErrorActionPreference = $false # the probe's exit code is read below
$Program = (Resolve-Path $Program).Path
if ($Probe) { $Probe = (Resolve-Path $Probe).Path }
try {
    Add-Type -AssemblyName UIAutomationClient, UIAutomationTypes
} catch {
    if ($PSVersionTable.PSEdition -ne 'Core') { throw }
    # A PowerShell without the Windows desktop assemblies: Windows PowerShell, on every Windows, has them. (This file
    # starts with a byte-order mark, so that Windows PowerShell reads its Italian names as UTF-8 too.)
    Write-Output "UI Automation assemblies not found in PowerShell $($PSVersionTable.PSVersion); running in Windows PowerShell"
    $again = @('-NoProfile', '-ExecutionPolicy', 'Bypass', '-File', $PSCommandPath, '-Program', $Program)
    if ($Probe) { $again += @('-Probe', $Probe) }
    & powershell.exe @again
    exit $LASTEXITCODE
}
$automation = [System.Windows.Automation.AutomationElement]
$scope = [System.Windows.Automation.TreeScope]

$title = '⚗️ Alembra — Agent'
# Every control's name, each one of src/app's own texts (scripts/check-forge checks that).
$names = @(
    'API Token'
    'Mostra o nascondi il token'
    'Cartella dei log'
    'Scegli la cartella dei log'
    'Avvia Agent'
    'Registro attività'
)

$agent = Start-Process -FilePath $Program -WorkingDirectory (Split-Path $Program) -PassThru
$null = $agent.Handle # keeps the process handle, so that ExitCode is known after it ends
try {
    $byProcess = [System.Windows.Automation.PropertyCondition]::new($automation::ProcessIdProperty, $agent.Id)
    $window = $null
    $deadline = (Get-Date).AddSeconds(60)
    while (-not $window -and (Get-Date) -lt $deadline) {
        $window = $automation::RootElement.FindFirst($scope::Children, $byProcess)
        if (-not $window) { Start-Sleep -Milliseconds 250 }
    }
    if (-not $window) { throw "alembra-agent.exe showed no window to UI Automation within 60 s" }
    $current = $window.Current
    Write-Output "window: '$($current.Name)', framework $($current.FrameworkId), $($current.ControlType.ProgrammaticName)"
    if ($current.Name -ne $title) { throw "the window's name is '$($current.Name)', not '$title'" }
    if ($current.FrameworkId -ne 'Qt') { throw "the window's element is not Qt's (framework '$($current.FrameworkId)')" }

    $missing = @()
    foreach ($name in $names) {
        $byName = [System.Windows.Automation.PropertyCondition]::new($automation::NameProperty, $name)
        $control = $window.FindFirst($scope::Descendants, $byName)
        if ($control) {
            Write-Output "found '$name': $($control.Current.ControlType.ProgrammaticName)"
        } else {
            $missing += $name
        }
    }
    if ($missing.Count -gt 0) {
        $seen = @($window.FindAll($scope::Descendants, [System.Windows.Automation.Condition]::TrueCondition) |
            ForEach-Object { "'$($_.Current.Name)' ($($_.Current.ControlType.ProgrammaticName))" })
        throw "not found through UI Automation: $($missing -join ', '); the window holds: $($seen -join ', ')"
    }

    if ($Probe) {
        & $Probe $title 30
        if ($LASTEXITCODE -ne 0) { throw "uia_probe.exe: exit code $LASTEXITCODE" }
    }

    if (-not $agent.CloseMainWindow()) { throw "the window could not be asked to close" }
    if (-not $agent.WaitForExit(20000)) { throw "the program did not end within 20 s of its window closing" }
    if ($agent.ExitCode -ne 0) { throw "the program ended with exit code $($agent.ExitCode)" }
    Write-Output "every control found by its name; closing the window ended the program"
} finally {
    if (-not $agent.HasExited) { $agent.Kill() }
}
