#include "core/vault/VaultText.h"

#include <array>
#include <cstdint>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "core/common/Unicode.h"
#include "core/common/Utf8.h"
#include "core/model/FieldKind.h"
#include "core/model/ItemCategory.h"

namespace VaultText {

namespace {

// The length of the well-formed UTF-8 sequence at `p`, or 0 when the bytes
// there are not one. Both the JSON writer and parser refuse anything else.
std::size_t utf8Length(const unsigned char* p, const unsigned char* end) {
    return Utf8::sequenceLength({reinterpret_cast<const char*>(p), std::size_t(end - p)});
}

// Bytes that end a plain run inside a JSON string: the quote, the backslash,
// control characters, and the start of a multi-byte sequence (checked).
constexpr std::array<bool, 256> stopsRun = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return table;
}();

// The first byte from `p` on that stops a plain run, or `end`. Strings in a
// vault are mostly long plain runs (the sealed payload's base-64 above all),
// so this looks at sixteen bytes at a time where it can.
const unsigned char* plainRunEnd(const unsigned char* p, const unsigned char* end) {
#ifdef __SSE2__
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    while (end - p >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        // As signed bytes, controls and bytes from 0x80 up are both below 0x20.
        __m128i stops = _mm_or_si128(
            _mm_cmplt_epi8(bytes, space),
            _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        int mask = _mm_movemask_epi8(stops);
        if (mask) return p + __builtin_ctz(unsigned(mask));
        p += 16;
    }
#endif
    while (p < end && !stopsRun[*p])
        ++p;
    return p;
}

// Makes a UUID text canonical (upper case) in place; false when it is not a
// UUID. The rule of Uuid::parse, without its copy.
bool canonicalUuid(std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < 36; ++i) {
        char& c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (c >= 'a' && c <= 'f') {
            c = char(c - 'a' + 'A');
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

// ---- Writing

class Writer {
  public:
    std::string out;

    void raw(std::string_view text) { out.append(text); }
    void boolean(bool value) { raw(value ? "true" : "false"); }

    // Escapes as the reference writer does: the two-character forms for
    // \b \t \n \f \r " and \, \u00xx in lower-case hex for other controls,
    // everything else as it is. Text that is not UTF-8 is left to the
    // reference writer, which reports it.
    void string(std::string_view text) {
        static constexpr char hex[] = "0123456789abcdef";
        const auto* p = reinterpret_cast<const unsigned char*>(text.data());
        const auto* end = p + text.size();
        const auto* run = p;
        out += '"';
        while (p < end) {
            p = plainRunEnd(p, end);
            if (p == end) break;
            if (*p >= 0x80) {
                std::size_t length = utf8Length(p, end);
                if (length == 0) throw NotUtf8{};
                p += length;
                continue;
            }
            out.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
            switch (*p) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\b':
                    out += "\\b";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\f':
                    out += "\\f";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    out += "\\u00";
                    out += hex[*p >> 4];
                    out += hex[*p & 15];
            }
            run = ++p;
        }
        out.append(reinterpret_cast<const char*>(run), std::size_t(p - run));
        out += '"';
    }

    // A member: its key text (with quotes, colon and any leading comma), then
    // the value.
    void member(std::string_view key, std::string_view value) {
        raw(key);
        string(value);
    }
    void dateMember(std::string_view key, Date value) {
        raw(key);
        date(value);
    }
    void booleanMember(std::string_view key, bool value) {
        raw(key);
        boolean(value);
    }
    void stringsMember(std::string_view key, const std::vector<std::string>& list) {
        raw(key);
        strings(list);
    }

    void date(Date date) {
        out += '"';
        IsoDate::appendTo(out, date);
        out += '"';
    }

    void strings(const std::vector<std::string>& list) {
        out += '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i) out += ',';
            string(list[i]);
        }
        out += ']';
    }

    void fields(const std::vector<Field>& list) {
        out += '[';
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i) out += ',';
            const Field& field = list[i];
            out += '{';
            if (field.fileName) {
                member("\"fileName\":", *field.fileName);
                out += ',';
            }
            member("\"id\":", field.id);
            member(",\"kind\":", rawValue(field.kind));
            member(",\"label\":", field.label);
            member(",\"value\":", field.value);
            out += '}';
        }
        out += ']';
    }

    // Keys in sorted order, as the reference writer's sorted objects have them.
    void item(const Item& item) {
        booleanMember("{\"agentAccess\":", item.agentAccess);
        member(",\"category\":", rawValue(item.category));
        dateMember(",\"createdAt\":", item.createdAt);
        booleanMember(",\"favorite\":", item.favorite);
        raw(",\"fields\":");
        fields(item.fields);
        raw(",\"history\":[");
        for (std::size_t i = 0; i < item.history.size(); ++i) {
            const ItemVersion& version = item.history[i];
            raw(i ? ",{\"fields\":" : "{\"fields\":");
            fields(version.fields);
            member(",\"notes\":", version.notes);
            dateMember(",\"savedAt\":", version.savedAt);
            member(",\"title\":", version.title);
            out += '}';
        }
        member("],\"id\":", item.id);
        if (item.lastUsedAt) {
            dateMember(",\"lastUsedAt\":", *item.lastUsedAt);
        }
        member(",\"notes\":", item.notes);
        stringsMember(",\"tags\":", item.tags);
        member(",\"title\":", item.title);
        if (item.trashedAt) {
            dateMember(",\"trashedAt\":", *item.trashedAt);
        }
        dateMember(",\"updatedAt\":", item.updatedAt);
        stringsMember(",\"urls\":", item.urls);
        member(",\"vaultId\":", item.vaultId);
        out += '}';
    }

    void sealed(const SealedBoxData& box) {
        member("{\"ct\":", box.ct);
        member(",\"iv\":", box.iv);
        out += '}';
    }

    struct NotUtf8 {};
};

// ---- Reading

// Thrown inside the fast readers for anything outside the shape they take.
struct Unusual {};

class Reader {
  public:
    explicit Reader(std::string_view text)
        : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

    const char* position() const { return reinterpret_cast<const char*>(p_); }
    void seek(const char* position) { p_ = reinterpret_cast<const unsigned char*>(position); }

    void skipSpace() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }
    bool atEnd() {
        skipSpace();
        return p_ == end_;
    }
    bool consume(char c) {
        skipSpace();
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!consume(c)) throw Unusual{};
    }

    // Calls member(key) for each member; member must read the value.
    template <typename Member>
    void object(Member&& member) {
        expect('{');
        if (consume('}')) return;
        do {
            string(key_);
            expect(':');
            member(std::string_view(key_));
        } while (consume(','));
        expect('}');
    }

    template <typename Element>
    void array(Element&& element) {
        expect('[');
        if (consume(']')) return;
        do
            element();
        while (consume(','));
        expect(']');
    }

    void string(std::string& out) {
        skipSpace();
        if (p_ == end_ || *p_ != '"') throw Unusual{};
        const unsigned char* run = ++p_;
        out.clear();
        for (;;) {
            p_ = plainRunEnd(p_, end_);
            if (p_ == end_ || *p_ < 0x20) throw Unusual{};
            if (*p_ >= 0x80) {
                std::size_t length = utf8Length(p_, end_);
                if (length == 0) throw Unusual{};
                p_ += length;
                continue;
            }
            out.append(reinterpret_cast<const char*>(run), std::size_t(p_ - run));
            if (*p_++ == '"') return;
            escape(out);
            run = p_;
        }
    }

    bool boolean() {
        skipSpace();
        if (literal("true")) return true;
        if (literal("false")) return false;
        throw Unusual{};
    }

    Date date() {
        string(scratch_);
        std::optional<Date> date = IsoDate::parse(scratch_);
        if (!date) throw Unusual{};
        return *date;
    }

    void uuid(std::string& out) {
        string(out);
        if (!canonicalUuid(out)) throw Unusual{};
    }

    // A non-negative integer written in plain digits; anything else (a sign,
    // a fraction, an exponent, more digits than a 64-bit count) is unusual.
    std::int64_t count() {
        skipSpace();
        const unsigned char* start = p_;
        std::int64_t value = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9' && p_ - start < 18)
            value = value * 10 + (*p_++ - '0');
        if (p_ == start || (*start == '0' && p_ - start > 1)) throw Unusual{};
        if (p_ < end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == 'e' || *p_ == 'E'))
            throw Unusual{};
        return value;
    }

    void strings(std::vector<std::string>& out) {
        array([&] { string(out.emplace_back()); });
    }

    // Checks and passes over one value of any kind.
    void skipValue(int depth = 0) {
        if (depth > maxDepth) throw Unusual{};
        skipSpace();
        if (p_ == end_) throw Unusual{};
        switch (*p_) {
            case '{':
                object([&](std::string_view) { skipValue(depth + 1); });
                return;
            case '[':
                array([&] { skipValue(depth + 1); });
                return;
            case '"':
                string(scratch_);
                return;
            case 't':
            case 'f':
            case 'n':
                if (literal("true") || literal("false") || literal("null")) return;
                throw Unusual{};
            default:
                number();
        }
    }

    // The text of the next value, checked.
    std::string_view valueText() {
        skipSpace();
        const char* start = position();
        skipValue();
        return std::string_view(start, std::size_t(position() - start));
    }

  private:
    static constexpr int maxDepth = 256;

    bool literal(std::string_view word) {
        if (std::size_t(end_ - p_) < word.size() ||
            std::string_view(position(), word.size()) != word)
            return false;
        p_ += word.size();
        return true;
    }

    void digits() {
        if (p_ == end_ || *p_ < '0' || *p_ > '9') throw Unusual{};
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9')
            ++p_;
    }

    void number() {
        if (p_ < end_ && *p_ == '-') ++p_;
        if (p_ < end_ && *p_ == '0')
            ++p_;
        else
            digits();
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            digits();
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            digits();
        }
    }

    unsigned hex4() {
        if (end_ - p_ < 4) throw Unusual{};
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            unsigned char c = *p_++;
            unsigned digit = c >= '0' && c <= '9'   ? c - '0'
                             : c >= 'a' && c <= 'f' ? c - 'a' + 10
                             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                    : 16;
            if (digit == 16) throw Unusual{};
            value = value * 16 + digit;
        }
        return value;
    }

    // After a backslash: appends the escaped character.
    void escape(std::string& out) {
        if (p_ == end_) throw Unusual{};
        switch (*p_++) {
            case '"':
                out += '"';
                return;
            case '\\':
                out += '\\';
                return;
            case '/':
                out += '/';
                return;
            case 'b':
                out += '\b';
                return;
            case 'f':
                out += '\f';
                return;
            case 'n':
                out += '\n';
                return;
            case 'r':
                out += '\r';
                return;
            case 't':
                out += '\t';
                return;
            case 'u':
                break;
            default:
                throw Unusual{};
        }
        std::uint32_t code = hex4();
        if (code >= 0xDC00 && code <= 0xDFFF) throw Unusual{};
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') throw Unusual{};
            p_ += 2;
            std::uint32_t low = hex4();
            if (low < 0xDC00 || low > 0xDFFF) throw Unusual{};
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        out += Unicode::fromScalar(code);
    }

    const unsigned char* p_;
    const unsigned char* end_;
    std::string key_;
    std::string scratch_;
};

// Records which keys an object had; a repeated key is unusual.
class Keys {
  public:
    void see(unsigned bit) {
        if (seen_ & bit) throw Unusual{};
        seen_ |= bit;
    }
    void require(unsigned bits) const {
        if ((seen_ & bits) != bits) throw Unusual{};
    }

  private:
    unsigned seen_ = 0;
};

void readFields(Reader& reader, std::vector<Field>& fields) {
    reader.array([&] {
        // Most items have a handful of fields: one allocation, not three.
        if (fields.empty()) fields.reserve(4);
        Field& field = fields.emplace_back();
        Keys keys;
        reader.object([&](std::string_view key) {
            if (key == "id") {
                keys.see(1);
                reader.uuid(field.id);
            } else if (key == "label") {
                keys.see(2);
                reader.string(field.label);
            } else if (key == "value") {
                keys.see(4);
                reader.string(field.value);
            } else if (key == "kind") {
                keys.see(8);
                std::string raw;
                reader.string(raw);
                std::optional<FieldKind> kind = fieldKindFromRawValue(raw);
                if (!kind) throw Unusual{};
                field.kind = *kind;
            } else if (key == "fileName") {
                keys.see(16);
                reader.string(field.fileName.emplace());
            } else {
                reader.skipValue();
            }
        });
        keys.require(1 | 2 | 4 | 8);
    });
}

ItemVersion readVersion(Reader& reader) {
    ItemVersion version;
    Keys keys;
    reader.object([&](std::string_view key) {
        if (key == "fields") {
            keys.see(1);
            readFields(reader, version.fields);
        } else if (key == "notes") {
            keys.see(2);
            reader.string(version.notes);
        } else if (key == "savedAt") {
            keys.see(4);
            version.savedAt = reader.date();
        } else if (key == "title") {
            keys.see(8);
            reader.string(version.title);
        } else {
            reader.skipValue();
        }
    });
    keys.require(1 | 2 | 4 | 8);
    return version;
}

// An item with every key the writer writes; anything missing, null or of
// another type is unusual.
Item readItemFast(Reader& reader) {
    enum : unsigned {
        id = 1 << 0,
        vaultId = 1 << 1,
        category = 1 << 2,
        title = 1 << 3,
        favorite = 1 << 4,
        tags = 1 << 5,
        fields = 1 << 6,
        urls = 1 << 7,
        notes = 1 << 8,
        createdAt = 1 << 9,
        updatedAt = 1 << 10,
        history = 1 << 11,
        agentAccess = 1 << 12,
        trashedAt = 1 << 13,
        lastUsedAt = 1 << 14,
    };
    Item item;
    Keys keys;
    std::string raw;
    reader.object([&](std::string_view key) {
        if (key == "id") {
            keys.see(id);
            reader.uuid(item.id);
        } else if (key == "vaultId") {
            keys.see(vaultId);
            reader.uuid(item.vaultId);
        } else if (key == "category") {
            keys.see(category);
            reader.string(raw);
            std::optional<ItemCategory> found = itemCategoryFromRawValue(raw);
            if (!found) throw Unusual{};
            item.category = *found;
        } else if (key == "title") {
            keys.see(title);
            reader.string(item.title);
        } else if (key == "favorite") {
            keys.see(favorite);
            item.favorite = reader.boolean();
        } else if (key == "tags") {
            keys.see(tags);
            reader.strings(item.tags);
        } else if (key == "fields") {
            keys.see(fields);
            readFields(reader, item.fields);
        } else if (key == "urls") {
            keys.see(urls);
            reader.strings(item.urls);
        } else if (key == "notes") {
            keys.see(notes);
            reader.string(item.notes);
        } else if (key == "createdAt") {
            keys.see(createdAt);
            item.createdAt = reader.date();
        } else if (key == "updatedAt") {
            keys.see(updatedAt);
            item.updatedAt = reader.date();
        } else if (key == "history") {
            keys.see(history);
            reader.array([&] { item.history.push_back(readVersion(reader)); });
        } else if (key == "agentAccess") {
            keys.see(agentAccess);
            item.agentAccess = reader.boolean();
        } else if (key == "trashedAt") {
            keys.see(trashedAt);
            item.trashedAt = reader.date();
        } else if (key == "lastUsedAt") {
            keys.see(lastUsedAt);
            item.lastUsedAt = reader.date();
        } else {
            reader.skipValue();
        }
    });
    keys.require(id | vaultId | category | title | favorite | tags | fields | urls | notes |
                 createdAt | updatedAt | history | agentAccess);
    return item;
}

// An item the fast reader does not take is read from its own text by the
// reference code.
Item readItem(Reader& reader, Date now) {
    reader.skipSpace();
    const char* start = reader.position();
    try {
        return readItemFast(reader);
    } catch (const Unusual&) {
    }
    reader.seek(start);
    std::string_view text = reader.valueText();
    return Item::fromJson(JsonText::parse(text), now);
}

VaultPayload readPayloadFast(std::string_view text, Date now) {
    Reader reader(text);
    VaultPayload payload;
    // The few vaults and the settings go through the reference readers.
    Json small = Json::object();
    Keys keys;
    reader.object([&](std::string_view key) {
        if (key == "items") {
            keys.see(1);
            reader.array([&] { payload.items.push_back(readItem(reader, now)); });
        } else if (key == "vaults") {
            keys.see(2);
            small["vaults"] = JsonText::parse(reader.valueText());
        } else if (key == "settings") {
            keys.see(4);
            small["settings"] = JsonText::parse(reader.valueText());
        } else {
            reader.skipValue();
        }
    });
    keys.require(1 | 2 | 4);
    if (!reader.atEnd()) throw Unusual{};
    for (const Json& vault : JsonRead::array(small, "vaults"))
        payload.vaults.push_back(Vault::fromJson(vault));
    payload.settings = VaultSettings::fromJson(JsonRead::object(small, "settings"));
    return payload;
}

SealedBoxData readSealed(Reader& reader) {
    SealedBoxData box;
    Keys keys;
    reader.object([&](std::string_view key) {
        if (key == "ct") {
            keys.see(1);
            reader.string(box.ct);
        } else if (key == "iv") {
            keys.see(2);
            reader.string(box.iv);
        } else {
            reader.skipValue();
        }
    });
    keys.require(1 | 2);
    return box;
}

VaultFile readFileFast(std::string_view text) {
    Reader reader(text);
    VaultFile file;
    Keys keys;
    reader.object([&](std::string_view key) {
        if (key == "data") {
            keys.see(1);
            file.data = readSealed(reader);
        } else if (key == "format") {
            keys.see(2);
            reader.string(file.format);
        } else if (key == "kdf") {
            keys.see(4);
            Keys kdfKeys;
            reader.object([&](std::string_view kdfKey) {
                if (kdfKey == "alg") {
                    kdfKeys.see(1);
                    reader.string(file.kdf.alg);
                } else if (kdfKey == "iterations") {
                    kdfKeys.see(2);
                    file.kdf.iterations = reader.count();
                } else if (kdfKey == "salt") {
                    kdfKeys.see(4);
                    reader.string(file.kdf.salt);
                } else {
                    reader.skipValue();
                }
            });
            kdfKeys.require(1 | 2 | 4);
        } else if (key == "name") {
            keys.see(8);
            reader.string(file.name);
        } else if (key == "updatedAt") {
            keys.see(16);
            file.updatedAt = reader.date();
        } else if (key == "vaultId") {
            keys.see(32);
            reader.string(file.vaultId);
        } else if (key == "wrappedKey") {
            keys.see(64);
            file.wrappedKey = readSealed(reader);
        } else {
            reader.skipValue();
        }
    });
    keys.require(127);
    if (!reader.atEnd()) throw Unusual{};
    return file;
}

}  // namespace

std::string writePayload(const VaultPayload& payload) {
    try {
        Writer writer;
        // Room for a typical item; pages never written cost nothing, while
        // growing a buffer of megabytes copies it and touches fresh pages.
        writer.out.reserve(4096 + payload.items.size() * 4096);
        writer.raw("{\"items\":[");
        for (std::size_t i = 0; i < payload.items.size(); ++i) {
            if (i) writer.out += ',';
            writer.item(payload.items[i]);
        }
        writer.raw("],\"settings\":");
        writer.raw(JsonText::compact(payload.settings.toJson()));
        writer.raw(",\"vaults\":[");
        for (std::size_t i = 0; i < payload.vaults.size(); ++i) {
            if (i) writer.out += ',';
            writer.raw(JsonText::compact(payload.vaults[i].toJson()));
        }
        writer.raw("]}");
        return std::move(writer.out);
    } catch (const Writer::NotUtf8&) {
    } catch (const nlohmann::json::exception&) {
    }
    return JsonText::compact(payload.toJson());  // throws the writer's own error
}

VaultPayload readPayload(std::string_view text, Date now) {
    try {
        return readPayloadFast(text, now);
    } catch (const Unusual&) {
    } catch (const nlohmann::json::exception&) {
    }
    return VaultPayload::fromJson(JsonText::parse(text), now);
}

std::string writeFile(const VaultFile& file) {
    try {
        Writer writer;
        writer.out.reserve(file.data.ct.size() + 512);
        writer.raw("{\"data\":");
        writer.sealed(file.data);
        writer.member(",\"format\":", file.format);
        writer.member(",\"kdf\":{\"alg\":", file.kdf.alg);
        writer.raw(",\"iterations\":");
        writer.raw(std::to_string(file.kdf.iterations));
        writer.member(",\"salt\":", file.kdf.salt);
        writer.member("},\"name\":", file.name);
        writer.dateMember(",\"updatedAt\":", file.updatedAt);
        writer.member(",\"vaultId\":", file.vaultId);
        writer.raw(",\"wrappedKey\":");
        writer.sealed(file.wrappedKey);
        writer.raw("}");
        return std::move(writer.out);
    } catch (const Writer::NotUtf8&) {
    }
    return JsonText::compact(file.toJson());
}

VaultFile readFile(std::string_view text) {
    try {
        return readFileFast(text);
    } catch (const Unusual&) {
    } catch (const nlohmann::json::exception&) {
    }
    return VaultFile::fromJson(JsonText::parse(text));
}

}  // namespace VaultText
