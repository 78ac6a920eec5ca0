#!/usr/bin/env bash
# The portable Windows ZIP as a player gets it: unpacked into a fresh folder and started there, in a fresh Wine
# prefix that sees none of the kit's DLLs. Every DLL the program and its plug-ins import is either in the ZIP or
# one of Windows' own (a missing one fails the test with its name), none of Windows' own is in it, and the windows
# platform plug-in carries Qt's UI Automation bridge; then the player's run from that folder (the window appears,
# the gatherings arrive, the settings file is written beside the program) and a UI Automation client's question
# for the window's element, which the bridge answers with the window's title.
# usage: windows_zip_test.sh ZIP CREDENTIAL_PROBE.exe UIA_PROBE.exe COLLECT_SERVICE CERT_DIR WINE_RUN WORK_DIR
set -euo pipefail
zip=$1 probe=$2 uia_probe=$3 service=$4 certs=$5 wine_run=$6 work=$7
here=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work/unpacked"
unzip -q "$zip" -d "$work/unpacked"
folder=$(find "$work/unpacked" -name alembra-agent.exe -printf '%h\n' | head -1)
[ -n "$folder" ] || { echo "windows_zip_test: no alembra-agent.exe in $zip" >&2; exit 1; }

# Windows' own DLLs, which a portable folder does not carry: the very list cmake/MingwDeployment.cmake leaves out.
names=$(sed -n '/^    set(names$/,/)$/p' "$here/../../cmake/MingwDeployment.cmake" | sed -e 's/set(names//' -e 's/)//' |
    tr -s ' \n' '\n' | grep -v '^$' | paste -sd'|')
[ -n "$names" ] || { echo "windows_zip_test: no list of Windows' own DLLs in cmake/MingwDeployment.cmake" >&2; exit 1; }
system="^($names)\.dll\$|^(api|ext)-ms-"

# Every module in the ZIP (the program, its DLLs, the plug-ins) with what it imports: each non-system DLL it names
# lies beside the program, and none of Windows' own is in the ZIP.
missing=0
while IFS= read -r -d '' module; do
    imports=$(x86_64-w64-mingw32-objdump -p "$module" | sed -n 's/^\s*DLL Name: //p')
    ours=()
    while read -r dll; do
        [ -n "$dll" ] || continue
        grep -qiE "$system" <<<"$dll" && continue
        ours+=("$dll")
        if ! find "$folder" -maxdepth 1 -iname "$dll" | grep -q .; then
            echo "missing from the ZIP: $dll (needed by ${module#"$folder"/})" >&2
            missing=1
        fi
    done <<<"$imports"
    echo "${module#"$folder"/}: imports ${ours[*]:-only system DLLs}"
    if grep -qiE "$system" <<<"$(basename "$module")"; then
        echo "in the ZIP, but Windows' own: ${module#"$folder"/}" >&2
        missing=1
    fi
done < <(find "$folder" \( -iname '*.dll' -o -iname '*.exe' \) -print0 | sort -z)
[ $missing -eq 0 ] || exit 1
echo "every DLL the ZIP's program and plug-ins import is in the ZIP or Windows' own, and none of Windows' own is in it"

# Screen readers reach the widgets through Qt's UI Automation bridge inside the windows platform plug-in, which
# loads uiautomationcore.dll (Windows' own) at run time instead of importing it: a plug-in built without the bridge
# names neither the DLL nor its provider call.
for needed in uiautomationcore UiaReturnRawElementProvider; do
    grep -qaF "$needed" "$folder/platforms/qwindows.dll" ||
        { echo "platforms/qwindows.dll has no UI Automation bridge (no \"$needed\" in it)" >&2; exit 1; }
done
echo "platforms/qwindows.dll carries the UI Automation bridge"

# Started from the unpacked folder in a fresh prefix; WINEPATH empty, so that nothing comes from the kit.
# Wine names a DLL it cannot load (err:module), should one still be missing; its notes on unfinished parts stay out.
WINEPATH= WINEDEBUG=fixme-all,err+module /usr/bin/python3 "$here/../smoke/windows_player_run.py" \
    "$folder/alembra-agent.exe" "$probe" "$service" "$certs" "$wine_run" "$work/wine-prefix" --in-place
test -f "$folder/agent_config.json" || { echo "no agent_config.json beside the unpacked program" >&2; exit 1; }
echo "the ZIP's program ran from its folder and wrote its settings beside itself"

WINEPATH= WINEDEBUG=fixme-all,err+module /usr/bin/python3 "$here/../smoke/windows_uia_run.py" \
    "$folder/alembra-agent.exe" "$uia_probe" "$wine_run" "$work/wine-prefix-uia" --in-place
echo "the ZIP's program answers UI Automation"
