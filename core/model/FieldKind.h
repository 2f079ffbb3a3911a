#pragma once
// The kind of a field's value: decides how a UI shows it and whether it is a
// secret. The raw value is the JSON form.
#include <array>
#include <optional>
#include <string_view>

enum class FieldKind {
    text,
    concealed,
    email,
    url,
    phone,
    date,
    monthYear,
    totp,
    address,
    file,
    sshPrivateKey,
};

// Every kind in declaration order (the order a UI lists them in).
const std::array<FieldKind, 11>& allFieldKinds();

// "text", "concealed", "monthYear", ... (the case name).
std::string_view rawValue(FieldKind kind);
// The kind with exactly that raw value (case-sensitive), or nullopt.
std::optional<FieldKind> fieldKindFromRawValue(std::string_view raw);
// Display title, e.g. "Password" for concealed.
std::string_view title(FieldKind kind);
// True for concealed, totp and sshPrivateKey: the values a UI masks and the
// API treats as secrets.
bool isSecret(FieldKind kind);
