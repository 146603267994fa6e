// Fuzzing of a folder's desktop.ini as it comes with a folder from elsewhere: any bytes,
// edited as folder marking edits them. The icon keys of ".ShellClassInfo" are read, set
// and put back with the lines taken before; every byte must come back as it was, in
// either order of putting back, with the section taken out again when the setting added
// it. The hexadecimal form the earlier lines are kept in must give back their bytes.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app/common/DesktopIniText.h"

using namespace vantrel;

namespace {

constexpr std::string_view kSection = ".ShellClassInfo";
constexpr std::string_view kKeys[] = {"IconResource", "IconFile", "IconIndex"};
constexpr std::string_view kValues[] = {"C:\\Program Files\\Vantrel\\icl\\Main.icl,-12", "Folder.ico", "0"};

std::wstring Widen(std::string_view bytes) {
    std::wstring text;
    for (char c : bytes) text += static_cast<wchar_t>(static_cast<unsigned char>(c));
    return text;
}

void Check(bool holds) {
    if (!holds) std::abort();
}

void SetAndRestore(const std::string& original, bool backwards) {
    DesktopIniText ini(original);
    std::optional<std::string> earlier[3];
    DesktopIniText::SetResult first;
    for (int i = 0; i < 3; ++i) {
        earlier[i] = ini.RawLine(kSection, kKeys[i]);
        if (earlier[i]) Check(FromHex(ToHex(*earlier[i])) == earlier[i]);
        const auto result = ini.Set(kSection, kKeys[i], kValues[i]);
        if (i == 0) first = result;
        Check(i == 0 || !result.AddedSection);
        Check(ini.Read(kSection, kKeys[i], Widen) == Widen(kValues[i]));
    }
    for (int n = 0; n < 3; ++n) {
        const int i = backwards ? 2 - n : n;
        ini.Restore(kSection, kKeys[i], kValues[i], earlier[i]);
        Check(ini.RawLine(kSection, kKeys[i]) == earlier[i]);
    }
    if (first.AddedSection) {
        Check(ini.SectionIsEmpty(kSection));
        ini.RemoveSection(kSection, first.AddedLineEnd);
    }
    Check(ini.Bytes() == original);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string original(reinterpret_cast<const char*>(data), size);
    {
        const DesktopIniText ini(original);
        for (std::string_view key : kKeys) {
            const auto value = ini.Read(kSection, key, Widen);
            Check(value.has_value() == ini.RawLine(kSection, key).has_value());
        }
        (void)ini.SectionIsEmpty(kSection);
        (void)ini.IsBlank();
        Check(ini.Bytes() == original);
    }
    SetAndRestore(original, false);
    SetAndRestore(original, true);

    // The input as hexadecimal text: whatever it decodes to spells it again.
    if (const auto bytes = FromHex(original)) {
        const std::string hex = ToHex(*bytes);
        Check(hex.size() == original.size());
        for (std::size_t i = 0; i < hex.size(); ++i)
            Check(hex[i] == original[i] || (original[i] >= 'a' && original[i] <= 'f' && hex[i] == original[i] - 32));
    }
    Check(FromHex(ToHex(original)) == original);
    return 0;
}
