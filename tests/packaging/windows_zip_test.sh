#!/usr/bin/env bash
# The portable Windows ZIP as a player gets it: unpacked into a fresh folder and started there, in a fresh Wine
# prefix that sees none of the kit's DLLs. Every DLL the program and its plug-ins import is either in the ZIP or
# one of Windows' own (a missing one fails the test with its name); then the player's run from that folder: the
# window appears, the gatherings arrive, and the settings file is written beside the program.
# usage: windows_zip_test.sh ZIP CREDENTIAL_PROBE.exe COLLECT_SERVICE CERT_DIR WINE_RUN WORK_DIR
set -euo pipefail
zip=$1 probe=$2 service=$3 certs=$4 wine_run=$5 work=$6
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work/unpacked"
unzip -q "$zip" -d "$work/unpacked"
folder=$(find "$work/unpacked" -name alembra-agent.exe -printf '%h\n' | head -1)
[ -n "$folder" ] || { echo "windows_zip_test: no alembra-agent.exe in $zip" >&2; exit 1; }

# Windows' own DLLs, which a portable folder does not carry (the same list as cmake/MingwDeployment.cmake).
system='^(advapi32|bcrypt|comctl32|comdlg32|crypt32|d2d1|d3d11|d3d12|d3d9|dwmapi|dwrite|dxgi|gdi32|imm32|iphlpapi|kernel32|mpr|msvcrt|netapi32|normaliz|ntdll|ole32|oleaut32|rpcrt4|secur32|setupapi|shell32|shcore|shlwapi|ucrtbase|user32|userenv|uxtheme|version|winmm|winspool|wldap32|ws2_32|wtsapi32|authz|dnsapi)\.dll$|^(api|ext)-ms-'
missing=0
while IFS= read -r -d '' module; do
    while read -r dll; do
        lower=${dll,,}
        grep -qiE "$system" <<<"$lower" && continue
        if ! find "$folder" -maxdepth 1 -iname "$dll" | grep -q .; then
            echo "missing from the ZIP: $dll (needed by ${module#"$folder"/})" >&2
            missing=1
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$module" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$folder" \( -iname '*.dll' -o -iname '*.exe' \) -print0)
[ $missing -eq 0 ] || exit 1
echo "every DLL the ZIP's program and plug-ins import is in the ZIP or Windows' own"

# Started from the unpacked folder in a fresh prefix; WINEPATH empty, so that nothing comes from the kit.
# Wine names a DLL it cannot load (err:module), should one still be missing.
WINEPATH= WINEDEBUG=err+module /usr/bin/python3 "$here/../smoke/windows_player_run.py" \
    "$folder/alembra-agent.exe" "$probe" "$service" "$certs" "$wine_run" "$work/wine-prefix" --in-place
test -f "$folder/agent_config.json" || { echo "no agent_config.json beside the unpacked program" >&2; exit 1; }
echo "the ZIP's program ran from its folder and wrote its settings beside itself"
