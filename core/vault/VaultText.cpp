#include "core/vault/VaultText.h"

#include <array>
#include <cstdint>
#include <optional>

#include "core/common/JsonWriter.h"
#include "core/common/Unicode.h"
#include "core/common/Utf8.h"
#include "core/model/Members.h"

namespace VaultText {

namespace {

// The length of the well-formed UTF-8 sequence at `p`, or 0 when the bytes
// there are not one. Both the JSON writer and parser refuse anything else.
std::size_t utf8Length(const unsigned char* p, const unsigned char* end) {
    return Utf8::sequenceLength({reinterpret_cast<const char*>(p), std::size_t(end - p)});
}

using JsonWriter::plainRunEnd;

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

    // Escapes as the reference writer does. Text that is not UTF-8 is left to
    // the reference writer, which reports it.
    void string(std::string_view text) {
        try {
            JsonWriter::string(out, text);
        } catch (const JsonWriter::NotUtf8&) {
            throw NotUtf8{};
        }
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

    void date(Date date) {
        out += '"';
        IsoDate::appendTo(out, date);
        out += '"';
    }

    // A described record (items, fields, versions), keys in sorted order as
    // the reference writer's sorted objects have them; an optional member is
    // left out while absent.
    template <typename Record>
    void record(const Record& record) {
        bool first = true;
        Members::forEachSorted<Record>([&](const auto& member, auto position) {
            const auto& value = record.*member.pointer;
            if constexpr (Members::isOptional<std::remove_cvref_t<decltype(value)>>) {
                if (!value) return;
                key<Record, position>(first);
                this->value(member.kind, *value);
            } else {
                key<Record, position>(first);
                this->value(member.kind, value);
            }
        });
        if (first) out += '{';
        out += '}';
    }

    // The text before a member's value: the opening brace or a comma, then
    // the key; made once per record type, and where the member's place among
    // those written is known beforehand (first, or after one always written),
    // chosen beforehand too. Keys cost one append, as in hand-written text.
    enum class Place { first, later, either };
    struct KeyText {
        std::array<char, 40> opening{};
        std::array<char, 40> following{};
        std::size_t size = 0;
        Place place = Place::either;
    };
    template <typename Record>
    static constexpr auto keyTexts = [] {
        std::array<KeyText, Members::count<Record>> texts{};
        std::array<bool, Members::count<Record>> optional{};
        std::size_t position = 0;
        Members::forEach<Record>([&](const auto& member) {
            using Value = typename std::remove_cvref_t<decltype(member)>::Type;
            optional[position] = Members::isOptional<Value>;
            KeyText& key = texts[position++];
            std::string_view name = member.key;
            key.size = name.size() + 4;
            key.opening[0] = '{';
            key.following[0] = ',';
            for (std::size_t i = 0; i < key.size - 1; ++i) {
                char c = i == 0 || i == key.size - 3 ? '"' : i == key.size - 2 ? ':' : name[i - 1];
                key.opening[i + 1] = key.following[i + 1] = c;
            }
        });
        bool afterAlwaysWritten = false;
        for (std::size_t sorted = 0; sorted < texts.size(); ++sorted) {
            std::size_t declared = Members::sortedOrder<Record>[sorted];
            texts[declared].place = afterAlwaysWritten ? Place::later
                                    : sorted == 0      ? Place::first
                                                       : Place::either;
            afterAlwaysWritten = afterAlwaysWritten || !optional[declared];
        }
        return texts;
    }();

    template <typename Record, std::size_t position>
    void key(bool& first) {
        constexpr const KeyText& key = keyTexts<Record>[position];
        if (key.place == Place::first || (key.place == Place::either && first)) {
            out.append(key.opening.data(), key.size);
        } else {
            out.append(key.following.data(), key.size);
        }
        first = false;
    }

    template <typename Kind, typename Value>
    void value(const Kind& kind, const Value& value) {
        if constexpr (Members::isRawText<Kind>) {
            string(rawValue(value));
        } else if constexpr (std::is_same_v<Value, std::string>) {
            string(value);
        } else if constexpr (std::is_same_v<Value, bool>) {
            boolean(value);
        } else if constexpr (std::is_same_v<Value, Date>) {
            date(value);
        } else if constexpr (Members::isList<Value>) {
            out += '[';
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (i) out += ',';
                this->value(kind, value[i]);
            }
            out += ']';
        } else if constexpr (Members::Described<Value>) {
            record(value);
        } else {
            static_assert(!sizeof(Value), "a member of a type the vault text does not know");
        }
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
            // Keys are plain words; one with an escape is unusual.
            std::string_view key = plainString();
            expect(':');
            member(key);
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

    // A string without escapes, as a view of the text; one with escapes is
    // unusual.
    std::string_view plainString() {
        skipSpace();
        if (p_ == end_ || *p_ != '"') throw Unusual{};
        const unsigned char* start = ++p_;
        for (;;) {
            p_ = plainRunEnd(p_, end_);
            if (p_ == end_ || *p_ != '"') {
                if (p_ == end_ || *p_ < 0x80) throw Unusual{};
                std::size_t length = utf8Length(p_, end_);
                if (length == 0) throw Unusual{};
                p_ += length;
                continue;
            }
            std::string_view text(reinterpret_cast<const char*>(start), std::size_t(p_ - start));
            ++p_;
            return text;
        }
    }

    bool boolean() {
        skipSpace();
        if (literal("true")) return true;
        if (literal("false")) return false;
        throw Unusual{};
    }

    // A string of a raw value: plain words, so one with an escape is unusual.
    std::string_view text() { return plainString(); }

    // Dates are written without escapes; one with an escape is unusual.
    Date date() {
        std::optional<Date> date = IsoDate::parse(plainString());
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

template <typename Record>
void readRecord(Reader& reader, Record& record);

template <typename Kind, typename Value>
void readValue(Reader& reader, const Kind& kind, Value& value) {
    if constexpr (Members::isRawText<Kind>) {
        std::optional<Value> found = kind.fromRaw(reader.text());
        if (!found) throw Unusual{};
        value = *found;
    } else if constexpr (std::is_same_v<Kind, Members::UuidText>) {
        reader.uuid(value);
    } else if constexpr (std::is_same_v<Value, std::string>) {
        reader.string(value);
    } else if constexpr (std::is_same_v<Value, bool>) {
        value = reader.boolean();
    } else if constexpr (std::is_same_v<Value, Date>) {
        value = reader.date();
    } else if constexpr (Members::isOptional<Value>) {
        readValue(reader, kind, value.emplace());
    } else if constexpr (Members::isList<Value>) {
        reader.array([&] {
            // Most lists hold a handful of elements: one allocation, not three.
            if (value.empty()) value.reserve(4);
            readValue(reader, kind, value.emplace_back());
        });
    } else if constexpr (Members::Described<Value>) {
        readRecord(reader, value);
    } else {
        static_assert(!sizeof(Value), "a member of a type the vault text does not know");
    }
}

// A record with every key the writer always writes; a missing key, null, a
// repeated key or a value of another type is unusual. Unknown keys are passed
// over, as the reference reader ignores them.
template <typename Record>
void readRecord(Reader& reader, Record& record) {
    static_assert(Members::count<Record> <= 32);
    constexpr unsigned alwaysWritten = [] {
        unsigned bits = 0;
        std::size_t position = 0;
        Members::forEach<Record>([&](const auto& member) {
            using Value = typename std::remove_cvref_t<decltype(member)>::Type;
            if (!Members::isOptional<Value>) bits |= 1u << position;
            ++position;
        });
        return bits;
    }();
    Keys keys;
    reader.object([&](std::string_view key) {
        bool known = Members::find<Record>(key, [&](const auto& member, std::size_t position) {
            keys.see(1u << position);
            readValue(reader, member.kind, record.*member.pointer);
        });
        if (!known) reader.skipValue();
    });
    keys.require(alwaysWritten);
}

// Reads an item into `item` (new); one the fast reader does not take is read
// from its own text by the reference code.
void readItem(Reader& reader, Item& item, Date now) {
    reader.skipSpace();
    const char* start = reader.position();
    try {
        readRecord(reader, item);
        return;
    } catch (const Unusual&) {
    }
    reader.seek(start);
    std::string_view text = reader.valueText();
    item = Item::fromJson(JsonText::parse(text), now);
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
            reader.array([&] { readItem(reader, payload.items.emplace_back(), now); });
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

// Reads a sealed blob but for its ct, whose text (base-64, never escaped) is
// left in `ct` as a view of the reader's text.
SealedBoxData readSealed(Reader& reader, std::string_view& ct) {
    SealedBoxData box;
    Keys keys;
    reader.object([&](std::string_view key) {
        if (key == "ct") {
            keys.see(1);
            ct = reader.plainString();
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

// The file but for data.ct, whose text is left in `dataCt` as a view of `text`.
VaultFile readFileFast(std::string_view text, std::string_view& dataCt) {
    Reader reader(text);
    VaultFile file;
    Keys keys;
    reader.object([&](std::string_view key) {
        if (key == "data") {
            keys.see(1);
            file.data = readSealed(reader, dataCt);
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
            std::string_view ct;
            file.wrappedKey = readSealed(reader, ct);
            file.wrappedKey.ct = ct;
        } else {
            reader.skipValue();
        }
    });
    keys.require(127);
    if (!reader.atEnd()) throw Unusual{};
    return file;
}

}  // namespace

std::string writePayload(const VaultPayload& payload, std::size_t sizeHint) {
    try {
        Writer writer;
        // Growing a buffer of megabytes copies it and frees the old one, which
        // is then zeroed like every freed block; reserving far too much costs
        // the zeroing of pages never written. Room for the hint and some
        // growth, or for a typical item.
        writer.out.reserve(sizeHint ? sizeHint + sizeHint / 16 + 4096
                                    : 4096 + payload.items.size() * 2048);
        writer.raw("{\"items\":[");
        for (std::size_t i = 0; i < payload.items.size(); ++i) {
            if (i) writer.out += ',';
            writer.record(payload.items[i]);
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
        std::string_view ct;
        VaultFile file = readFileFast(text, ct);
        file.data.ct = ct;
        return file;
    } catch (const Unusual&) {
    } catch (const nlohmann::json::exception&) {
    }
    return VaultFile::fromJson(JsonText::parse(text));
}

VaultFile readFile(std::string&& text) {
    try {
        std::string_view ct;
        VaultFile file = readFileFast(text, ct);
        // The ciphertext is nearly all of the file: the text's own buffer
        // becomes data.ct, moved to its front, rather than a copy of it.
        std::size_t start = std::size_t(ct.data() - text.data());
        text.resize(start + ct.size());
        text.erase(0, start);
        file.data.ct = std::move(text);
        return file;
    } catch (const Unusual&) {
    } catch (const nlohmann::json::exception&) {
    }
    return VaultFile::fromJson(JsonText::parse(text));
}

}  // namespace VaultText
