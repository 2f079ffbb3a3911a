/*
 * Keeps one constexpr table holding each field kind's raw value and display title. Listing, raw
 * value, parsing and title lookups all answer from that table; only isSecret is written by hand.
 */
#include "core/model/FieldKind.h"

#include "core/common/EnumTable.h"

namespace {

struct KindInfo {
    FieldKind value;
    std::string_view raw;
    std::string_view title;
};

constexpr KindInfo kinds[] = {
    {FieldKind::text, "text", "Text"},
    {FieldKind::concealed, "concealed", "Password"},
    {FieldKind::email, "email", "Email"},
    {FieldKind::url, "url", "URL"},
    {FieldKind::phone, "phone", "Phone"},
    {FieldKind::date, "date", "Date"},
    {FieldKind::monthYear, "monthYear", "Month / Year"},
    {FieldKind::totp, "totp", "One\u2011time password"},
    {FieldKind::address, "address", "Address"},
    {FieldKind::file, "file", "File"},
    {FieldKind::sshPrivateKey, "sshPrivateKey", "SSH private key"},
};
// A false result stops the build, so the table's order is checked when it compiles, not at run
// time.
static_assert(EnumTable::inCaseOrder(kinds));

// Built at compile time from the constexpr table, so allFieldKinds returns a reference with no
// work at startup.
constexpr auto all = EnumTable::cases(kinds);

}  // namespace

const std::array<FieldKind, 11>& allFieldKinds() {
    return all;
}

std::string_view rawValue(FieldKind kind) {
    return EnumTable::raw(kinds, kind);
}

std::optional<FieldKind> fieldKindFromRawValue(std::string_view raw) {
    return EnumTable::fromRaw(kinds, raw);
}

std::string_view title(FieldKind kind) {
    return EnumTable::entry(kinds, kind).title;
}

bool isSecret(FieldKind kind) {
    return kind == FieldKind::concealed || kind == FieldKind::totp ||
           kind == FieldKind::sshPrivateKey;
}
