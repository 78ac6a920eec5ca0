// The icon, version and manifest that the agent's program carries, embedded here the same way.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

TEST(WindowsResources, VersionIsTheProjects) {
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    DWORD ignored = 0;
    // The version is read from the program's file on disk, which is why its own path is needed
    // first. A size of 0 means that there is no such resource.
    const DWORD size = GetFileVersionInfoSizeW(self, &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(self, 0, size, data.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The query copies nothing: fixed points into data, which must stay alive and unchanged while
    // it is read. The same holds for product below.
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each DWORD packs two 16-bit numbers: a version 1.4.2 would have 0x00010004 in the MS part
    // and 2 in the high half of the LS part.
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), PROJECT_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), PROJECT_VERSION_MINOR);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), PROJECT_VERSION_PATCH);

    wchar_t* product = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\StringFileInfo\\041004B0\\ProductName",
                               reinterpret_cast<void**>(&product), &length));
    EXPECT_EQ(std::wstring(product), L"Alembra Agent");
}

TEST(WindowsResources, IconLoadsAtEverySize) {
    for (int side : {16, 32, 48, 256}) {
        SCOPED_TRACE(side);
        HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, side, side, 0);
        ASSERT_NE(icon, nullptr) << GetLastError();
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, side);
        // GetIconInfo hands out bitmaps of its own, and an icon loaded without LR_SHARED belongs
        // to the caller, so each pass frees three objects.
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(static_cast<HICON>(icon));
    }
}

TEST(WindowsResources, ManifestMakesUtf8TheAnsiCodePage) {
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}

TEST(WindowsResources, ManifestAsksForPerMonitorDpiAndLongPaths) {
    HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(found, nullptr) << "no application manifest";
    const char* text = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
    // The resource is not zero-terminated text, so its length comes from SizeofResource. The
    // memory belongs to the loaded module and needs no freeing.
    const std::string manifest(text, SizeofResource(nullptr, found));
    for (const char* setting : {"PerMonitorV2", "true/pm", "activeCodePage", "longPathAware", "asInvoker"}) {
        EXPECT_NE(manifest.find(setting), std::string::npos) << setting;
    }
}
