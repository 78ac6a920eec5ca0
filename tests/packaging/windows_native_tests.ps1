# Runs on a real Windows the cross-built test programs that tests/packaging/windows_test_bundle.py gathered, each in
# its own folder, with the DLLs of the unpacked portable ZIP beside them (the mingw-w64 C++ runtime, as players get it).
# usage: pwsh -NoProfile -File windows_native_tests.ps1 -Bundle FOLDER -Runtime UNPACKED_ZIP_FOLDER
param(
    [Parameter(Mandatory)] [string] $Bundle,
    [Parameter(Mandatory)] [string] $Runtime
)
$ErrorActionPreference = 'Stop'
$PSNativeCommandUseErrorActionPreference = $false # each program's exit code is read below

$runs = @(Get-Content -Raw -Encoding utf8 (Join-Path $Bundle 'tests.json') | ConvertFrom-Json)
if ($runs.Count -eq 0) { throw "no test in $Bundle\tests.json" }
$failed = @()
foreach ($run in $runs) {
    $program = Join-Path $Bundle $run.program
    $folder = Split-Path $program
    if (-not (Test-Path (Join-Path $folder 'libstdc++-6.dll'))) {
        Copy-Item (Join-Path $Runtime '*.dll') $folder
    }
    $saved = @{}
    foreach ($variable in $run.environment.PSObject.Properties) {
        $saved[$variable.Name] = [Environment]::GetEnvironmentVariable($variable.Name)
        [Environment]::SetEnvironmentVariable($variable.Name, $variable.Value)
    }
    Write-Output "== $($run.name)"
    Push-Location $folder
    try {
        $arguments = @($run.arguments)
        & $program @arguments
        $code = $LASTEXITCODE
    } finally {
        Pop-Location
        foreach ($name in $saved.Keys) { [Environment]::SetEnvironmentVariable($name, $saved[$name]) }
    }
    if ($code -ne 0) { $failed += "$($run.name) (exit code $code)" }
}
if ($failed.Count -gt 0) { throw "failed on Windows: $($failed -join ', ')" }
Write-Output "$($runs.Count) cross-built test programs passed on Windows"
