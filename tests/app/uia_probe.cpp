// Asks Windows UI Automation, as a screen reader does, for the element of the top-level window titled TITLE and
// prints what the element says of itself, one "property: value" line each.
// usage: uia_probe TITLE [SECONDS]
//   exit 0: the element's name is TITLE, given by Qt's own provider (framework "Qt"); 1: it is not; 2: no such
//   window within SECONDS (default 30); 3: UI Automation gave no element; 4: bad usage
// uiautomationcore.dll is loaded at run time: mingw-w64 10 has no import library for it, and its
// uiautomationcoreapi.h does not compile as C++, so the few declarations needed are written out here.
#include <windows.h>

#include <objbase.h> // after windows.h, which they need
#include <oleauto.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

using Node = void*; // HUIANODE
using NodeFromHandle = HRESULT(WINAPI*)(HWND, Node*);
using GetPropertyValue = HRESULT(WINAPI*)(Node, int, VARIANT*);
using NodeRelease = BOOL(WINAPI*)(Node);

// UIA_*PropertyId of uiautomationclient.h
constexpr int CONTROL_TYPE = 30003;
constexpr int NAME = 30005;
constexpr int AUTOMATION_ID = 30011;
constexpr int CLASS_NAME = 30012;
constexpr int FRAMEWORK_ID = 30024;
constexpr int WINDOW_CONTROL_TYPE = 50032; // UIA_WindowControlTypeId

std::string utf8(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), size, nullptr, nullptr);
    return out;
}

struct Variant {
    Variant() { VariantInit(&value); }
    ~Variant() { VariantClear(&value); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT value;
};

struct Property {
    bool given = false; // a text or a number: not "not supported" (VT_EMPTY or the reserved IUnknown)
    std::wstring text;
    long number = 0;
};

Property read(GetPropertyValue get, Node node, int id) {
    Property property;
    Variant answer;
    if (FAILED(get(node, id, &answer.value))) return property;
    if (answer.value.vt == VT_BSTR && answer.value.bstrVal != nullptr) {
        property.given = true;
        property.text.assign(answer.value.bstrVal, SysStringLen(answer.value.bstrVal));
    } else if (answer.value.vt == VT_I4) {
        property.given = true;
        property.number = answer.value.lVal;
    }
    return property;
}

struct Window {
    const wchar_t* title;
    HWND found = nullptr;
};

BOOL CALLBACK match_title(HWND hwnd, LPARAM context) {
    auto* window = reinterpret_cast<Window*>(context);
    wchar_t text[256];
    const int length = GetWindowTextW(hwnd, text, 256);
    if (length > 0 && IsWindowVisible(hwnd) && std::wcscmp(text, window->title) == 0) {
        window->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND wait_for_window(const wchar_t* title, int seconds) {
    for (int waited_ms = 0; waited_ms <= seconds * 1000; waited_ms += 100) {
        Window window{title};
        EnumWindows(match_title, reinterpret_cast<LPARAM>(&window));
        if (window.found != nullptr) return window.found;
        Sleep(100);
    }
    return nullptr;
}

// Ends the probe once its answers are out, without COM's or uiautomationcore's teardown, which under Wine can keep
// the process from ending long after the last answer (and is not what is being tried).
[[noreturn]] void end_now(int verdict) {
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(verdict));
    ExitProcess(static_cast<UINT>(verdict)); // not reached
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs("usage: uia_probe TITLE [SECONDS]\n", stderr);
        return 4;
    }
    const std::wstring title = argv[1];
    const int seconds = argc == 3 ? _wtoi(argv[2]) : 30;
    const HWND hwnd = wait_for_window(title.c_str(), seconds);
    if (hwnd == nullptr) {
        std::printf("no visible window titled \"%s\" within %d s\n", utf8(title).c_str(), seconds);
        return 2;
    }

    (void)CoInitializeEx(nullptr, COINIT_MULTITHREADED); // never uninitialised: see end_now
    const HMODULE uia = LoadLibraryW(L"uiautomationcore.dll");
    const auto from_handle =
        uia ? reinterpret_cast<NodeFromHandle>(reinterpret_cast<void*>(GetProcAddress(uia, "UiaNodeFromHandle")))
            : nullptr;
    const auto get =
        uia ? reinterpret_cast<GetPropertyValue>(reinterpret_cast<void*>(GetProcAddress(uia, "UiaGetPropertyValue")))
            : nullptr;
    const auto release =
        uia ? reinterpret_cast<NodeRelease>(reinterpret_cast<void*>(GetProcAddress(uia, "UiaNodeRelease"))) : nullptr;
    if (from_handle == nullptr || get == nullptr || release == nullptr) {
        std::puts("uiautomationcore.dll or its node functions are missing");
        end_now(3);
    }
    Node node = nullptr;
    const HRESULT found = from_handle(hwnd, &node);
    if (FAILED(found) || node == nullptr) {
        // What a Qt without its UI Automation bridge gives under Wine: E_NOTIMPL, no element.
        std::printf("UiaNodeFromHandle: no element (0x%08lx)\n", static_cast<unsigned long>(found));
        end_now(3);
    }
    const Property name = read(get, node, NAME);
    const Property framework = read(get, node, FRAMEWORK_ID);
    const Property class_name = read(get, node, CLASS_NAME);
    const Property automation_id = read(get, node, AUTOMATION_ID);
    const Property control_type = read(get, node, CONTROL_TYPE);
    release(node);
    std::printf("name: %s\nframework: %s\nclass name: %s\nautomation id: %s\n", utf8(name.text).c_str(),
                utf8(framework.text).c_str(), utf8(class_name.text).c_str(), utf8(automation_id.text).c_str());
    if (control_type.given)
        std::printf("control type: %ld%s\n", control_type.number,
                    control_type.number == WINDOW_CONTROL_TYPE ? " (window)" : "");
    else
        std::puts("control type: not given"); // Wine 8 answers "not supported" for it
    end_now(name.given && name.text == title && framework.text == L"Qt" ? 0 : 1);
}
