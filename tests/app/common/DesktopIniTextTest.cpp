#include "app/common/DesktopIniText.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vantrel;

namespace {

constexpr const char* kShell = ".ShellClassInfo";

std::wstring Latin1(std::string_view bytes) {
    std::wstring text;
    for (char c : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return text;
}

// ASCII text as UTF-16 little-endian bytes.
std::string U16(std::string_view ascii) {
    std::string out;
    for (char c : ascii) out += {c, '\0'};
    return out;
}

}  // namespace

TEST(DesktopIniText, ReadsAsTheProfileFunctionsDo) {
    // Every kind of line end, blanks, letter case, quotes, comments, a key line without
    // "=", a non-ASCII byte in a name, and a repeated section and key.
    const std::string text =
        "IconFile=top\n[other]\r\nIconFile=o\r[.shellclassinfo]\n ; IconIndex=9\nIconResource\nIconF\xE9le=x\r\n"
        "  iconfile  =  \"a b.ico\"  \r\nIconIndex='4'\r\nICONFILE=second\r\n[.ShellClassInfo]\r\nInfoTip=later";
    const DesktopIniText ini(text);
    EXPECT_EQ(ini.TextCoding(), DesktopIniText::Coding::Bytes);
    EXPECT_EQ(ini.Read(kShell, "IconFile", Latin1), L"a b.ico");
    EXPECT_EQ(ini.RawLine(" .SHELLCLASSINFO ", "iconFILE"), "  iconfile  =  \"a b.ico\"  ");
    EXPECT_EQ(ini.Read(kShell, "IconIndex", Latin1), L"4");
    EXPECT_EQ(ini.Read("other", "IconFile", Latin1), L"o");
    EXPECT_FALSE(ini.Read(kShell, "IconResource", Latin1));
    EXPECT_FALSE(ini.RawLine(kShell, "InfoTip"));  // only the first section counts
    EXPECT_FALSE(ini.RawLine("missing", "IconFile"));
    EXPECT_EQ(ini.Bytes(), text);

    // UTF-16: a unit whose low byte is an ASCII letter is not that letter.
    const std::string eAcute("\xE9\0", 2);
    const std::string utf16 =
        "\xFF\xFE" + U16("[.ShellClassInfo]\r\nIconF") + "\x49\x01" + U16("le=no\r\nIconFile=C:\\") + eAcute +
        U16("t.ico\r\n");
    const DesktopIniText wide(utf16);
    EXPECT_EQ(wide.TextCoding(), DesktopIniText::Coding::Utf16);
    EXPECT_EQ(wide.Read(kShell, "IconFile", nullptr), L"C:\\\u00E9t.ico");
    EXPECT_EQ(wide.RawLine(kShell, "IconFile"), U16("IconFile=C:\\") + eAcute + U16("t.ico"));
    EXPECT_EQ(DesktopIniText("\xEF\xBB\xBF[a]\nk=v").TextCoding(), DesktopIniText::Coding::Utf8);
}

TEST(DesktopIniText, SetWritesNewLinesInTheFilesCoding) {
    DesktopIniText ini;
    EXPECT_TRUE(ini.IsBlank());
    const auto first = ini.Set(kShell, "IconResource", "C:\\m.icl,3");
    EXPECT_TRUE(first.AddedSection);
    EXPECT_FALSE(first.AddedLineEnd);
    EXPECT_EQ(ini.Bytes(), "[.ShellClassInfo]\r\nIconResource=C:\\m.icl,3\r\n");

    // A missing key goes after the section's last non-blank line; an existing one is
    // replaced where it is, with the key's name as given and the line end it had.
    DesktopIniText mixed("[.ShellClassInfo]\nInfoTip=t\n; note\n\n[ViewState]\r\nMode=\r\n");
    EXPECT_FALSE(mixed.Set(kShell, "IconFile", "a.ico").AddedSection);
    mixed.Set(kShell, "infotip", "new");
    EXPECT_EQ(mixed.Bytes(), "[.ShellClassInfo]\ninfotip=new\n; note\nIconFile=a.ico\r\n\n[ViewState]\r\nMode=\r\n");

    // The last line without a line end stays so; a new section goes behind a line end.
    DesktopIniText open("[ViewState]\rMode=");
    open.Set("ViewState", "Vid", "x");
    EXPECT_EQ(open.Bytes(), "[ViewState]\rMode=\r\nVid=x");
    EXPECT_TRUE(open.Set(kShell, "IconIndex", "2").AddedLineEnd);
    EXPECT_EQ(open.Bytes(), "[ViewState]\rMode=\r\nVid=x\r\n[.ShellClassInfo]\r\nIconIndex=2\r\n");

    // UTF-16 with an odd last byte: new text in UTF-16 before that byte.
    DesktopIniText wide("\xFF\xFE" + U16("[a]") + "\x41");
    wide.Set(kShell, "IconIndex", "2");
    EXPECT_EQ(wide.Bytes(), "\xFF\xFE" + U16("[a]\r\n[.ShellClassInfo]\r\nIconIndex=2\r\n") + "\x41");
    EXPECT_EQ(wide.Read(kShell, "IconIndex", nullptr), L"2");
}

TEST(DesktopIniText, SetThenRestoreGivesBackTheOriginalBytes) {
    const std::string samples[] = {
        "",
        "\xEF\xBB\xBF",
        "[ViewState]\r\nMode=\r\nVid=\r\nFolderType=Pictures\r\n",
        "[.ShellClassInfo]\nIconResource=C:\\old.dll,-5\nInfoTip=\xE9t\xE9\n\n[ViewState]\nMode=",
        "[.ShellClassInfo]\rIconFile = b.ico \r\r[x]",
        "; c\r\n[.ShellClassInfo]",
        "[.ShellClassInfo]\r\nIconIndex=1\r\n  ",
        "\xFF\xFE" + U16("[.ShellClassInfo]\r\nIconFile=a.ico\r\nConfirmFileOp=0"),
        "\xFF\xFE" + U16("[ViewState]\nMode=") + "\x01",
        "\xFF\xFE",
    };
    const char* keys[] = {"IconResource", "IconFile", "IconIndex"};
    for (const std::string& original : samples) {
        for (bool backwards : {false, true}) {
            DesktopIniText ini(original);
            std::optional<std::string> earlier[3];
            DesktopIniText::SetResult result;
            for (int i = 0; i < 3; ++i) {
                earlier[i] = ini.RawLine(kShell, keys[i]);
                const auto r = ini.Set(kShell, keys[i], "Z:\\v.icl,7");
                if (i == 0) result = r;
                EXPECT_FALSE(i > 0 && r.AddedSection);
            }
            for (int n = 0; n < 3; ++n) {
                const int i = backwards ? 2 - n : n;
                EXPECT_EQ(ini.Read(kShell, keys[i], Latin1), L"Z:\\v.icl,7");
                EXPECT_TRUE(ini.Restore(kShell, keys[i], "z:\\V.ICL,7", earlier[i]));
            }
            if (result.AddedSection) {
                EXPECT_TRUE(ini.SectionIsEmpty(kShell));
                ini.RemoveSection(kShell, result.AddedLineEnd);
            }
            EXPECT_EQ(ini.Bytes(), original) << "sample: " << ToHex(original) << (backwards ? " backwards" : "");
        }
    }
}

TEST(DesktopIniText, RestoreLeavesWhatTheUserChanged) {
    const std::string changed = "[.ShellClassInfo]\r\nIconIndex=5\r\n";
    DesktopIniText ini(changed);
    EXPECT_FALSE(ini.Restore(kShell, "IconIndex", "4", std::nullopt));
    EXPECT_FALSE(ini.Restore(kShell, "IconFile", "4", std::nullopt));
    EXPECT_FALSE(ini.Restore("other", "IconIndex", "5", std::nullopt));
    EXPECT_EQ(ini.Bytes(), changed);

    // Neither an empty section nor a line end before a section that is not last is removed.
    DesktopIniText kept("a=1\r\n[.ShellClassInfo]\r\nInfoTip=x\r\n");
    kept.RemoveSection(kShell, true);
    EXPECT_EQ(kept.Bytes(), "a=1\r\n[.ShellClassInfo]\r\nInfoTip=x\r\n");
    DesktopIniText between("a=1\r\n[.ShellClassInfo]\r\n\r\n[b]\r\n");
    EXPECT_TRUE(between.SectionIsEmpty(kShell));
    between.RemoveSection(kShell, true);
    EXPECT_EQ(between.Bytes(), "a=1\r\n[b]\r\n");

    EXPECT_TRUE(DesktopIniText("\xFF\xFE" + U16(" \r\n\t\n")).IsBlank());
    EXPECT_FALSE(DesktopIniText("\xFF\xFE" + U16(" \r\n") + "\x20").IsBlank());  // an odd byte
    EXPECT_FALSE(DesktopIniText("\r\n;\r\n").IsBlank());
}

TEST(DesktopIniText, RefusesWhatWouldNotReadBack) {
    const std::string text = "[.ShellClassInfo]\r\nIconIndex=1\r\n";
    DesktopIniText ini(text);
    for (const char* value : {"a\r\nIconFile=b", "\xC3\xA9", "tab\there"})
        EXPECT_THROW(ini.Set(kShell, "IconFile", value), std::invalid_argument) << value;
    for (const char* key : {"", " IconFile", "Icon=File", "[IconFile", ";IconFile"})
        EXPECT_THROW(ini.Set(kShell, key, "1"), std::invalid_argument) << key;
    EXPECT_THROW(ini.Set("a]b", "IconFile", "1"), std::invalid_argument);
    EXPECT_THROW(ini.Restore(kShell, "IconIndex", "1", std::string("x\ny")), std::invalid_argument);
    DesktopIniText wide("\xFF\xFE" + U16("[.ShellClassInfo]\r\nIconIndex=1\r\n"));
    EXPECT_THROW(wide.Restore(kShell, "IconIndex", "1", std::string("abc")), std::invalid_argument);
    EXPECT_EQ(ini.Bytes(), text);
}

TEST(DesktopIniText, HexKeepsAnyBytes) {
    const std::string bytes("\x00\xFF\r\n;=a", 7);
    EXPECT_EQ(ToHex(bytes), "00FF0D0A3B3D61");
    EXPECT_EQ(FromHex(ToHex(bytes)), bytes);
    EXPECT_EQ(FromHex("0aFf"), std::string("\x0A\xFF"));
    EXPECT_EQ(FromHex(""), "");
    for (const char* bad : {"0", "0G", "+1", " 1", "abc"}) EXPECT_FALSE(FromHex(bad)) << bad;
}
