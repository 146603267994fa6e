// A folder's settings file ("desktop.ini") edited in its own bytes: a change touches
// only the lines it concerns, and every other byte (other sections and keys, comments,
// blank lines, line ends, a missing last line end, the byte-order mark) stays as it was.
// Portable: the caller reads and writes the file.
//
// Codings: UTF-16 little-endian behind FF FE (what Windows writes for names outside the
// code page), UTF-8 behind EF BB BF, otherwise 8-bit text of the code page. Lines end at
// CR LF, a bare CR or a bare LF. Names are matched as the profile functions match them:
// section and key names without regard to ASCII letter case, blanks around names and
// values ignored; lines starting with ';' are comments; the first occurrence of a
// section and of a key in it counts. An odd trailing byte of UTF-16 text is kept as it is.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

class DesktopIniText {
public:
    enum class Coding { Bytes, Utf8, Utf16 };

    // An empty file is 8-bit text with no lines. Any bytes are accepted.
    explicit DesktopIniText(std::string_view bytes = {});

    Coding TextCoding() const { return coding_; }

    // The value of the key's first line in the section, blanks trimmed and one pair of
    // matching quotes around it dropped (double or single, as the profile functions do).
    // 8-bit text is turned into UTF-16 by decode8 (the code page's conversion for Bytes;
    // the caller's UTF-8 conversion for Utf8; without one, each byte is its own code).
    using Decoder = std::wstring (*)(std::string_view);
    std::optional<std::wstring> Read(std::string_view section, std::string_view key, Decoder decode8) const;

    // The key's first line in the section exactly as it is in the file, in the file's
    // coding (UTF-16 as pairs of little-endian bytes), without its line end; nullopt
    // when the section or the key is not there.
    std::optional<std::string> RawLine(std::string_view section, std::string_view key) const;

    // Sets the key to an ASCII value: the key's first line in the section becomes
    // "Key=value" (the key's name as given); a missing key gets a new line after the
    // section's last non-blank line; a missing section is added at the end, behind a
    // line end when the file's last line has none. New lines end with CR LF. Throws
    // std::invalid_argument for a name or value that is not printable ASCII, or a
    // value with a line break, and for names that would not read back: an empty or
    // blank-edged name, "]" in the section, "=" in the key or a key starting with "["
    // or ";". Says what it added beyond the key's line, which the caller keeps to undo
    // it later (RemoveSection).
    struct SetResult {
        bool AddedSection = false;
        bool AddedLineEnd = false;  // a line end after the file's last line, before the section
    };
    SetResult Set(std::string_view section, std::string_view key, std::string_view value);

    // Puts the key back as it was before a Set, but only while its first line still
    // holds setValue (compared as Read compares, ASCII letter case ignored): earlier
    // (a RawLine result) takes the line's place byte for byte, nullopt removes the line
    // with its line end (the file's last line without one: with the line end before
    // it, which Set added). Returns true when the file changed. Throws
    // std::invalid_argument when earlier is not one line of the file's coding (a line
    // break in it, or an odd number of bytes in UTF-16 text).
    bool Restore(std::string_view section, std::string_view key, std::string_view setValue,
                 const std::optional<std::string>& earlier);

    // True when the section exists and has no line but blank ones.
    bool SectionIsEmpty(std::string_view section) const;
    // Removes an empty section's header line and its blank lines (with their line ends);
    // with lineEndBefore (Set's AddedLineEnd), also the line end just before the header
    // when the section is the last thing in the file (elsewhere that would join two
    // lines). Nothing else changes; a missing or non-empty section stays as it is.
    void RemoveSection(std::string_view section, bool lineEndBefore);
    // True when the file holds nothing but blank lines (and a byte-order mark).
    bool IsBlank() const;

    // The file's bytes.
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
    Coding coding_ = Coding::Bytes;
    std::size_t bodyStart_ = 0;  // after the byte-order mark
};

// The line bytes as hexadecimal digits, and back; FromHex gives nullopt for text that
// is not an even number of hexadecimal digits. How an earlier line is kept in a one-line
// INI value whatever bytes it holds.
std::string ToHex(std::string_view bytes);
std::optional<std::string> FromHex(std::string_view hex);

}  // namespace vantrel
