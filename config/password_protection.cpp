/*
 * Seals a password with DPAPI for storage as base64 text and opens it again; a failure in either
 * direction gives an empty result, not a partial one.
 */
#include "config/password_protection.h"
#include <windows.h>
#include <wincrypt.h>
#include <cstring>
#include <vector>
#include "net/base64_text.h"

std::string ProtectPassword(const char* password)
{
    size_t length = strnlen(password, SettingsTextSize - 1);
    if (length == 0)
        return std::string();
    DATA_BLOB clear = {(DWORD)length, (BYTE*)password};
    DATA_BLOB sealed = {};
    if (!CryptProtectData(&clear, NULL, NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &sealed))
        return std::string();
    // Four characters for each started group of three bytes, plus the closing zero: 100 bytes take
    // 34 * 4 + 1 = 137.
    std::vector<char> text((sealed.cbData + 2) / 3 * 4 + 1);
    bool encoded = EncodeBase64Text(sealed.pbData, sealed.cbData, text.data(), text.size());
    LocalFree(sealed.pbData);
    return encoded ? std::string(text.data()) : std::string();
}

bool OpenProtectedPassword(const std::string& text, char password[SettingsTextSize])
{
    // Zeroed first, so every failing return leaves it empty and the copied bytes, which bring no
    // terminator, end in a zero.
    memset(password, 0, SettingsTextSize);
    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    size_t length;
    if (!DecodeBase64Text(text.c_str(), bytes.data(), bytes.size(), &length) || length == 0)
        return false;
    DATA_BLOB sealed = {(DWORD)length, bytes.data()};
    DATA_BLOB clear = {};
    if (!CryptUnprotectData(&sealed, NULL, NULL, NULL, NULL, CRYPTPROTECT_UI_FORBIDDEN, &clear))
        return false;
    // Only what a field can hold: a longer value was not written by us.
    bool fits = clear.cbData < SettingsTextSize && !memchr(clear.pbData, 0, clear.cbData);
    if (fits)
        memcpy(password, clear.pbData, clear.cbData);
    // LocalFree does not clear the memory, so this comes first, even when nothing was copied.
    SecureZeroMemory(clear.pbData, clear.cbData);
    LocalFree(clear.pbData);
    return fits;
}
