#include "core/model/FieldKind.h"

namespace {

struct KindInfo {
    FieldKind kind;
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
    return kinds[static_cast<std::size_t>(kind)];
}

}  // namespace

const std::array<FieldKind, 11>& allFieldKinds() {
    static const std::array<FieldKind, 11> all = [] {
        std::array<FieldKind, 11> out{};
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = kinds[i].kind;
        return out;
    }();
    return all;
}

std::string_view rawValue(FieldKind kind) {
    return info(kind).raw;
}

std::optional<FieldKind> fieldKindFromRawValue(std::string_view raw) {
    for (const KindInfo& entry : kinds) {
        if (entry.raw == raw) return entry.kind;
    }
    return std::nullopt;
}

std::string_view title(FieldKind kind) {
    return info(kind).title;
}

bool isSecret(FieldKind kind) {
    return kind == FieldKind::concealed || kind == FieldKind::totp ||
           kind == FieldKind::sshPrivateKey;
}
