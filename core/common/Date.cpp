/*
 * Converts between Date instants (microsecond counts), Unix second and millisecond counts, and the
 * UTC text form. Reading and writing text go through the std::chrono calendar types, and every
 * result is held to IsoDate::earliest ... latest, so any text that parse accepts can be written
 * back by format. The JSON functions wrap parse and format and turn a failed parse into the
 * readers' type error.
 */
#include "core/common/Date.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace std::chrono;

// Reads exactly `count` ASCII digits from `pos` into `out`. It returns false, leaving `out`
// untouched, when the text is too short or any byte is not a digit. Callers read at most four
// digits, so the value stays small.
bool digits(std::string_view text, size_t pos, size_t count, int& out) {
    if (pos + count > text.size()) return false;
    int value = 0;
    for (size_t i = pos; i < pos + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    out = value;
    return true;
}

}  // namespace

std::int64_t unixSeconds(Date date) {
    // Floors rather than truncates: one microsecond before the epoch gives -1, not 0.
    return floor<seconds>(date.time_since_epoch()).count();
}

Date fromUnixSeconds(std::int64_t value) {
    // These are the first and last whole seconds whose microsecond count fits in a Date, so the
    // clamped count converts back without overflow.
    constexpr std::int64_t first = ceil<seconds>(Date::duration::min()).count();
    constexpr std::int64_t last = floor<seconds>(Date::duration::max()).count();
    return Date(seconds(std::clamp(value, first, last)));
}

double unixMilliseconds(Date date) {
    // The count is in microseconds, so dividing by 1000 gives milliseconds with the rest as a
    // fraction: 1500 µs gives 1.5.
    return double(date.time_since_epoch().count()) / 1000.0;
}

std::optional<Date> fromUnixMilliseconds(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    const double rounded = std::round(value);
    // Both ends are whole milliseconds well within a double's exact integers.
    if (rounded < unixMilliseconds(IsoDate::earliest) ||
        rounded > unixMilliseconds(IsoDate::latest))
        return std::nullopt;
    // The range check above keeps both this cast and the widening to microseconds in range.
    return Date(milliseconds(static_cast<std::int64_t>(rounded)));
}

namespace IsoDate {

Date truncate(Date date) {
    return fromUnixSeconds(unixSeconds(date));
}

std::string format(Date date) {
    std::string out;
    appendTo(out, date);
    return out;
}

void appendTo(std::string& out, Date date) {
    // Flooring to days keeps the right day before the epoch: -1 s falls on 1969-12-31 with
    // 23:59:59 left over, not on 1970-01-01.
    auto secs = floor<seconds>(std::clamp(date, earliest, latest));
    auto day = floor<days>(secs);
    year_month_day ymd{day};
    hh_mm_ss hms{secs - day};
    // Within earliest ... latest: always four digits.
    int y = int(ymd.year());
    // The template is overwritten in place. `put` writes each field's digits from the right, and
    // the template's zeros pad the rest.
    char text[] = "0000-00-00T00:00:00Z";
    auto put = [&text](int at, int value, int width) {
        for (int i = at + width - 1; i >= at; --i, value /= 10)
            text[i] = char('0' + value % 10);
    };
    put(0, y, 4);
    put(5, int(unsigned(ymd.month())), 2);
    put(8, int(unsigned(ymd.day())), 2);
    put(11, int(hms.hours().count()), 2);
    put(14, int(hms.minutes().count()), 2);
    put(17, int(hms.seconds().count()), 2);
    // sizeof text counts the terminating NUL, which is left out.
    out.append(text, sizeof text - 1);
}

std::optional<Date> parse(std::string_view text) {
    int y, mo, d, h, mi, s;
    // The four-digit read also guards the length test after it. Once the size is at least 19,
    // every index up to 18 is in range.
    if (!digits(text, 0, 4, y) || text.size() < 19 || text[4] != '-' || !digits(text, 5, 2, mo) ||
        text[7] != '-' || !digits(text, 8, 2, d) || (text[10] != 'T' && text[10] != 't') ||
        !digits(text, 11, 2, h) || text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' ||
        !digits(text, 17, 2, s)) {
        return std::nullopt;
    }
    size_t pos = 19;
    if (pos < text.size() && text[pos] == '.') {
        // Fractional digits are skipped, not used, and at least one must follow the dot.
        size_t start = ++pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
            ++pos;
        if (pos == start) return std::nullopt;
    }
    int offsetMinutes = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int oh, om;
        // The test pos + 3 >= size runs before text[pos + 3] is read, and the minute digits check
        // their own bounds.
        if (!digits(text, pos + 1, 2, oh) || pos + 3 >= text.size() || text[pos + 3] != ':' ||
            !digits(text, pos + 4, 2, om) || oh > 23 || om > 59) {
            return std::nullopt;
        }
        // The offset is subtracted below, so 10:00:00+02:00 gives 08:00:00Z.
        offsetMinutes = (oh * 60 + om) * (text[pos] == '-' ? -1 : 1);
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    year_month_day ymd{year(y), month(unsigned(mo)), day(unsigned(d))};
    // ok() rejects impossible days such as 02-30. A second of 60 gets through and carries into the
    // next minute through the duration sum, so 23:59:60Z becomes the next day's 00:00:00Z.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 60) return std::nullopt;
    const Date t{sys_days(ymd) + hours(h) + minutes(mi) + seconds(s) - minutes(offsetMinutes)};
    // The year 0000, and offsets that carry the years 0001 or 9999 past either
    // end, give instants this text form cannot write back.
    if (t < earliest || t > latest) return std::nullopt;
    return t;
}

Json toJson(Date date) {
    return format(date);
}

Date fromJson(const Json& value) {
    if (!value.is_string()) JsonRead::typeError(value, "a date must be a string");
    auto parsed = parse(value.get_ref<const std::string&>());
    // typeError never returns, so *parsed is reached only after a successful parse.
    if (!parsed) JsonRead::typeError(value, "not an ISO 8601 date: " + value.get<std::string>());
    return *parsed;
}

}  // namespace IsoDate
