// The passwords at rest: protected with DPAPI for the current user and
// kept in tolvane.ini as base64 text. In memory they are held in clear.
#pragma once
#include <string>
#include "config/settings.h"

// The protected form of a password as text; empty for an empty password,
// and when it cannot be protected (the caller then keeps the old form).
std::string ProtectPassword(const char* password);
// The password from its protected form. False, with the password empty,
// when it cannot be opened: protected by another user or on another
// computer, or damaged.
bool OpenProtectedPassword(const std::string& text, char password[SettingsTextSize]);
