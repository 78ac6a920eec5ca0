// Tells whether Windows' Credential Manager holds a text under a generic credential's name, without showing it.
// usage: credential_probe NAME EXPECTED   exit 0: holds EXPECTED, 1: no such credential, 2: holds something else
// windows.h first, in a block of its own: wincred.h needs its types.
#include <windows.h>

#include <wincred.h>

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fputs("usage: credential_probe NAME EXPECTED\n", stderr);
        return 3;
    }
    PCREDENTIALW found = nullptr;
    if (!CredReadW(argv[1], CRED_TYPE_GENERIC, 0, &found)) return 1;
    const std::string blob(reinterpret_cast<const char*>(found->CredentialBlob), found->CredentialBlobSize);
    CredFree(found);
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, nullptr, 0, nullptr, nullptr);
    std::string expected(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[2], -1, expected.data(), size, nullptr, nullptr);
    return blob == expected ? 0 : 2;
}
