#include "app/common/DesktopIniText.h"

#include <stdexcept>

namespace vantrel {

namespace {

// The text between the byte-order mark and the last whole unit, read in units: one byte
// for 8-bit and UTF-8 text, two little-endian bytes for UTF-16. Every offset below is a
// byte offset into the file and stays on a unit boundary.
struct View {
    std::string_view bytes;
    std::size_t width;  // bytes per unit
    std::size_t first;  // first byte after the byte-order mark
    std::size_t stop;   // one past the last whole unit; an odd UTF-16 byte lies beyond

    unsigned Unit(std::size_t at) const {
        const unsigned low = static_cast<unsigned char>(bytes[at]);
        if (width == 1) return low;
        return low | static_cast<unsigned>(static_cast<unsigned char>(bytes[at + 1])) << 8;
    }
};

View MakeView(std::string_view bytes, DesktopIniText::Coding coding, std::size_t first) {
    const std::size_t width = coding == DesktopIniText::Coding::Utf16 ? 2 : 1;
    return View{bytes, width, first, first + (bytes.size() - first) / width * width};
}

struct Range {
    std::size_t begin, end;
};

// A line's text [start, end) and its line end [end, next).
struct Line {
    std::size_t start, end, next;
    bool HasLineEnd() const { return next > end; }
};

bool IsLineBreak(unsigned u) { return u == '\r' || u == '\n'; }

// The line that starts at start (v.stop when no line is left). Lines are walked in place:
// nothing is allocated per line.
Line LineAt(const View& v, std::size_t start) {
    for (std::size_t at = start; at < v.stop; at += v.width) {
        const unsigned u = v.Unit(at);
        if (!IsLineBreak(u)) continue;
        std::size_t next = at + v.width;
        if (u == '\r' && next < v.stop && v.Unit(next) == '\n') next += v.width;
        return {start, at, next};
    }
    return {start, v.stop, v.stop};
}

bool IsBlankUnit(unsigned u) { return u == ' ' || u == '\t'; }

Range Trim(const View& v, Range r) {
    while (r.begin < r.end && IsBlankUnit(v.Unit(r.begin))) r.begin += v.width;
    while (r.begin < r.end && IsBlankUnit(v.Unit(r.end - v.width))) r.end -= v.width;
    return r;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlankUnit(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && IsBlankUnit(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool IsBlankLine(const View& v, const Line& line) {
    const Range t = Trim(v, {line.start, line.end});
    return t.begin == t.end;
}

// The first unit u in r, or r.end.
std::size_t Find(const View& v, Range r, unsigned u) {
    std::size_t at = r.begin;
    while (at < r.end && v.Unit(at) != u) at += v.width;
    return at;
}

unsigned LowerAscii(unsigned c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// True when the units of r spell the ASCII text, letter case aside. A unit or a character
// beyond ASCII never matches, so no code page or UTF-8 sequence can pass for a name.
bool SameAscii(const View& v, Range r, std::string_view text) {
    if ((r.end - r.begin) / v.width != text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned u = v.Unit(r.begin + i * v.width);
        const unsigned c = static_cast<unsigned char>(text[i]);
        if (u >= 0x80 || c >= 0x80 || LowerAscii(u) != LowerAscii(c)) return false;
    }
    return true;
}

// The name of a section line ("[name]", blanks allowed around it and the name; an
// unclosed bracket takes the rest of the line), or nothing.
std::optional<Range> SectionName(const View& v, const Line& line) {
    const Range t = Trim(v, {line.start, line.end});
    if (t.begin == t.end || v.Unit(t.begin) != '[') return std::nullopt;
    const Range inside{t.begin + v.width, t.end};
    return Trim(v, {inside.begin, Find(v, inside, ']')});
}

struct KeyLine {
    Range key, value;
};

// A "key=value" line; comments, blank lines, section lines and lines without "=" hold no key.
std::optional<KeyLine> ParseKeyLine(const View& v, const Line& line) {
    const Range t = Trim(v, {line.start, line.end});
    if (t.begin == t.end) return std::nullopt;
    const unsigned lead = v.Unit(t.begin);
    if (lead == ';' || lead == '[') return std::nullopt;
    const std::size_t eq = Find(v, t, '=');
    if (eq == t.end) return std::nullopt;
    const KeyLine k{Trim(v, {t.begin, eq}), Trim(v, {eq + v.width, t.end})};
    if (k.key.begin == k.key.end) return std::nullopt;
    return k;
}

bool IsQuote(unsigned u) { return u == '"' || u == '\''; }

Range Unquote(const View& v, Range r) {
    if (r.end - r.begin < 2 * v.width) return r;
    const unsigned open = v.Unit(r.begin);
    if (IsQuote(open) && v.Unit(r.end - v.width) == open) return {r.begin + v.width, r.end - v.width};
    return r;
}

std::string_view Unquote(std::string_view s) {
    if (s.size() >= 2 && IsQuote(static_cast<unsigned char>(s.front())) && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

// A section: its header line, where the line before the header ends its text (the
// header's start when it is the first line), and one past the section's last line.
struct Section {
    Line header;
    std::size_t before;
    std::size_t end;
};

std::optional<Section> FindSection(const View& v, std::string_view name) {
    name = Trim(name);
    std::size_t before = v.first;
    for (Line line = LineAt(v, v.first); line.start < v.stop; line = LineAt(v, line.next)) {
        const auto found = SectionName(v, line);
        if (found && SameAscii(v, *found, name)) {
            Section s{line, before, v.stop};
            for (Line next = LineAt(v, line.next); next.start < v.stop; next = LineAt(v, next.next)) {
                if (SectionName(v, next)) {
                    s.end = next.start;
                    break;
                }
            }
            return s;
        }
        before = line.end;
    }
    return std::nullopt;
}

// The key's first line in the section, where the line before it ends its text, and its parts.
struct Key {
    Line line;
    std::size_t before;
    KeyLine parts;
};

std::optional<Key> FindKey(const View& v, const Section& s, std::string_view key) {
    key = Trim(key);
    std::size_t before = s.header.end;
    for (Line line = LineAt(v, s.header.next); line.start < s.end; line = LineAt(v, line.next)) {
        const auto k = ParseKeyLine(v, line);
        if (k && SameAscii(v, k->key, key)) return Key{line, before, *k};
        before = line.end;
    }
    return std::nullopt;
}

bool IsSectionEmpty(const View& v, const Section& s) {
    for (Line line = LineAt(v, s.header.next); line.start < s.end; line = LineAt(v, line.next))
        if (!IsBlankLine(v, line)) return false;
    return true;
}

// ASCII text in the file's units.
std::string Encode(std::string_view ascii, std::size_t width) {
    if (width == 1) return std::string(ascii);
    std::string out;
    out.reserve(ascii.size() * 2);
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

bool IsPrintableAscii(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    return true;
}

[[noreturn]] void Refuse(const char* what) { throw std::invalid_argument(std::string("desktop.ini: ") + what); }

// Names that read back as themselves: a section line "[section]" and a key line "key=...".
void CheckSetArguments(std::string_view section, std::string_view key, std::string_view value) {
    if (!IsPrintableAscii(section) || !IsPrintableAscii(key) || !IsPrintableAscii(value))
        Refuse("names and values are printable ASCII on one line");
    if (section.empty() || Trim(section).size() != section.size() || section.find(']') != std::string_view::npos)
        Refuse("a section name is not empty, has no blanks around it and no \"]\"");
    if (key.empty() || Trim(key).size() != key.size() || key.find('=') != std::string_view::npos ||
        key.front() == '[' || key.front() == ';')
        Refuse("a key is not empty, has no blanks around it, no \"=\" and does not start with \"[\" or \";\"");
}

}  // namespace

DesktopIniText::DesktopIniText(std::string_view bytes) : bytes_(bytes) {
    if (bytes.substr(0, 2) == "\xFF\xFE") {
        coding_ = Coding::Utf16;
        bodyStart_ = 2;
    } else if (bytes.substr(0, 3) == "\xEF\xBB\xBF") {
        coding_ = Coding::Utf8;
        bodyStart_ = 3;
    }
}

std::optional<std::wstring> DesktopIniText::Read(std::string_view section, std::string_view key,
                                                 Decoder decode8) const {
    const View v = MakeView(bytes_, coding_, bodyStart_);
    const auto s = FindSection(v, section);
    if (!s) return std::nullopt;
    const auto k = FindKey(v, *s, key);
    if (!k) return std::nullopt;
    const Range value = Unquote(v, k->parts.value);
    if (v.width == 2) {
        std::wstring text;
        text.reserve((value.end - value.begin) / 2);
        for (std::size_t at = value.begin; at < value.end; at += 2) text += static_cast<wchar_t>(v.Unit(at));
        return text;
    }
    const std::string_view raw = std::string_view(bytes_).substr(value.begin, value.end - value.begin);
    if (decode8) return decode8(raw);
    std::wstring text;
    for (char c : raw) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return text;
}

std::optional<std::string> DesktopIniText::RawLine(std::string_view section, std::string_view key) const {
    const View v = MakeView(bytes_, coding_, bodyStart_);
    const auto s = FindSection(v, section);
    if (!s) return std::nullopt;
    const auto k = FindKey(v, *s, key);
    if (!k) return std::nullopt;
    return bytes_.substr(k->line.start, k->line.end - k->line.start);
}

DesktopIniText::SetResult DesktopIniText::Set(std::string_view section, std::string_view key,
                                              std::string_view value) {
    CheckSetArguments(section, key, value);
    const View v = MakeView(bytes_, coding_, bodyStart_);
    std::string keyLine(key);
    keyLine += '=';
    keyLine += value;

    SetResult result;
    if (const auto s = FindSection(v, section)) {
        if (const auto k = FindKey(v, *s, key)) {
            bytes_.replace(k->line.start, k->line.end - k->line.start, Encode(keyLine, v.width));
            return result;
        }
        Line after = s->header;
        for (Line line = LineAt(v, s->header.next); line.start < s->end; line = LineAt(v, line.next))
            if (!IsBlankLine(v, line)) after = line;
        // Behind the last line of the file, which has no line end, the new line keeps it so:
        // the line end goes before it, and taking the line out later removes both.
        if (after.HasLineEnd())
            bytes_.insert(after.next, Encode(keyLine + "\r\n", v.width));
        else
            bytes_.insert(after.end, Encode("\r\n" + keyLine, v.width));
        return result;
    }

    std::string added;
    if (v.stop > v.first && !IsLineBreak(v.Unit(v.stop - v.width))) {
        added = "\r\n";
        result.AddedLineEnd = true;
    }
    added += '[';
    added += section;
    added += "]\r\n";
    added += keyLine;
    added += "\r\n";
    bytes_.insert(v.stop, Encode(added, v.width));  // before an odd UTF-16 byte, which stays last
    result.AddedSection = true;
    return result;
}

bool DesktopIniText::Restore(std::string_view section, std::string_view key, std::string_view setValue,
                             const std::optional<std::string>& earlier) {
    const View v = MakeView(bytes_, coding_, bodyStart_);
    if (earlier) {
        // A line of this file's coding, or the lines around it would shift or split.
        const View e = MakeView(*earlier, coding_, 0);
        bool fits = e.stop == earlier->size();
        for (std::size_t at = 0; fits && at < e.stop; at += e.width) fits = !IsLineBreak(e.Unit(at));
        if (!fits) Refuse("the earlier line is not one line of the file's coding");
    }
    const auto s = FindSection(v, section);
    if (!s) return false;
    const auto k = FindKey(v, *s, key);
    if (!k) return false;
    if (!SameAscii(v, Unquote(v, k->parts.value), Unquote(Trim(setValue)))) return false;  // changed since

    const Line& line = k->line;
    if (earlier) {
        if (std::string_view(bytes_).substr(line.start, line.end - line.start) == *earlier) return false;
        bytes_.replace(line.start, line.end - line.start, *earlier);
    } else if (line.HasLineEnd()) {
        bytes_.erase(line.start, line.next - line.start);
    } else {
        // The file's last line, without a line end: the line end before it goes with it
        // (a key line is never a file's first line, its section line comes before).
        bytes_.erase(k->before, line.end - k->before);
    }
    return true;
}

bool DesktopIniText::SectionIsEmpty(std::string_view section) const {
    const View v = MakeView(bytes_, coding_, bodyStart_);
    const auto s = FindSection(v, section);
    return s && IsSectionEmpty(v, *s);
}

void DesktopIniText::RemoveSection(std::string_view section, bool lineEndBefore) {
    const View v = MakeView(bytes_, coding_, bodyStart_);
    const auto s = FindSection(v, section);
    if (!s || !IsSectionEmpty(v, *s)) return;
    // Only at the end of the text: before anything else the previous line would join it.
    const std::size_t from = lineEndBefore && s->end == v.stop ? s->before : s->header.start;
    bytes_.erase(from, s->end - from);
}

bool DesktopIniText::IsBlank() const {
    const View v = MakeView(bytes_, coding_, bodyStart_);
    if (v.stop != bytes_.size()) return false;  // an odd UTF-16 byte is something
    for (Line line = LineAt(v, v.first); line.start < v.stop; line = LineAt(v, line.next))
        if (!IsBlankLine(v, line)) return false;
    return true;
}

std::string ToHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

std::optional<std::string> FromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]);
        const int low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

}  // namespace vantrel
