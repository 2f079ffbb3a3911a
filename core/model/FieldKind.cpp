#include "core/model/FieldKind.h"

#include "core/model/CaseTable.h"

namespace {

struct KindInfo {
    FieldKind value;
    std::string_view raw;
    std::string_view title;
};

// In declaration order, so that a kind's entry is at its own index.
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

const KindInfo& info(FieldKind kind) {
    return CaseTable::entry(kinds, kind);
}

}  // namespace

const std::array<FieldKind, 11>& allFieldKinds() {
    static const auto all = CaseTable::allCases(kinds);
    return all;
}

std::string_view rawValue(FieldKind kind) {
    return info(kind).raw;
}

std::optional<FieldKind> fieldKindFromRawValue(std::string_view raw) {
    return CaseTable::fromRaw(kinds, raw);
}

std::string_view title(FieldKind kind) {
    return info(kind).title;
}

bool isSecret(FieldKind kind) {
    return kind == FieldKind::concealed || kind == FieldKind::totp ||
           kind == FieldKind::sshPrivateKey;
}
