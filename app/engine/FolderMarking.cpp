#include "app/engine/FolderMarking.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <functional>
#include <set>

#include "app/common/DesktopIniText.h"
#include "app/common/FileHelpers.h"
#include "app/common/TextConv.h"
#include "app/common/TextFileCoding.h"
#include "app/common/TextFormat.h"
#include "app/engine/MarkerStreams.h"
#include "app/engine/StreamLibraries.h"

namespace vantrel {

namespace {

constexpr char kIconResourceKey[] = "IconResource";
constexpr char kIconFileKey[] = "IconFile";
constexpr char kIconIndexKey[] = "IconIndex";
constexpr char kIconResourceValue[] = "VantrelFolder.ico,0";
constexpr char kIconFileValue[] = "VantrelFolder.ico";
constexpr char kIconIndexValue[] = "0";

// [earlier] of our info file: what desktop.ini and the folder had before the marking.
constexpr wchar_t kEarlierSection[] = L"earlier";
constexpr wchar_t kEarlierSettingsKey[] = L"Settings";          // 1: desktop.ini existed
constexpr wchar_t kEarlierAttributesKey[] = L"Attributes";      // the folder's, hexadecimal
constexpr wchar_t kEarlierAddedSectionKey[] = L"AddedSection";  // 1: [.ShellClassInfo] was added
constexpr wchar_t kEarlierAddedLineEndKey[] = L"AddedLineEnd";  // 1: a line end was added before it
constexpr wchar_t kEarlierBaseIconKey[] = L"BaseIcon";          // the icon the marking is drawn over

// The attributes that make Explorer read a folder's desktop.ini.
constexpr DWORD kCustomisedFolderBits = FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY;
constexpr DWORD kOurFileAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

struct TIconKey {
    const char* Key;
    const char* Value;
};
constexpr TIconKey kIconKeys[] = {
    {kIconResourceKey, kIconResourceValue}, {kIconFileKey, kIconFileValue}, {kIconIndexKey, kIconIndexValue}};

std::wstring Quoted(const std::wstring& text) { return L"\"" + PrintableText(text) + L"\""; }

std::wstring LeftAsItWas() { return L"\r\nThe folder was left as it was."; }

std::wstring WideKey(const char* key) { return std::wstring(key, key + std::char_traits<char>::length(key)); }

std::wstring DecodeSettingsText(std::string_view bytes) { return AnsiToWide(bytes); }
std::wstring DecodeSettingsUtf8(std::string_view bytes) { return Utf8ToWide(bytes); }

std::wstring FullPath(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    const DWORD got = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (got == 0 || got >= needed) return path;
    full.resize(got);
    return full;
}

std::wstring KnownFolder(int csidl) {
    wchar_t path[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
    return ExcludeTrailingBackslash(path);
}

bool IsInside(const std::wstring& path, const std::wstring& folder) {
    if (folder.empty() || path.size() <= folder.size()) return false;
    return path[folder.size()] == L'\\' && SameFileName(path.substr(0, folder.size()), folder);
}

// A file read whole, or nothing when it is not there. Throws vantrel::Error when it is
// there and cannot be read, EFileTooLarge over the limit.
std::optional<std::string> ReadOptional(const std::wstring& path, std::size_t limit) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return std::nullopt;
        throw Error(WideToUtf8(L"Cannot read file " + Quoted(path) + L". " + SystemErrorMessage(error)));
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        throw Error(WideToUtf8(L"Cannot read file " + Quoted(path) + L": it is a folder."));
    const std::vector<unsigned char> bytes = ReadFileBytes(path, limit);
    return std::string(bytes.begin(), bytes.end());
}

// Writes the bytes into a new file, created with the attributes given. False when it
// could not be created because it is there; throws for any other failure, after deleting
// what it made.
bool WriteNewFile(const std::wstring& path, const void* data, std::size_t size, DWORD attributes, bool flush) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return false;
        throw Error(WideToUtf8(L"Cannot create file " + Quoted(path) + L". " + SystemErrorMessage(error)));
    }
    const auto* p = static_cast<const unsigned char*>(data);
    std::size_t left = size;
    DWORD error = 0;
    while (left > 0 && !error) {
        DWORD written = 0;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : DWORD(left);
        if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) {
            error = GetLastError();
            if (!error) error = ERROR_WRITE_FAULT;  // nothing written, and no reason given
        }
        p += written;
        left -= written;
    }
    if (!error && flush && !FlushFileBuffers(h)) error = GetLastError();
    CloseHandle(h);
    if (error) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
        throw Error(WideToUtf8(L"Cannot write file " + Quoted(path) + L". " + SystemErrorMessage(error)));
    }
    return true;
}

// Puts the bytes in the path's place so that a reader sees the old file or the new one,
// never part of either. A new file is written in place (a failure deletes it, and nothing
// names it before the marking's last step); a file that is there is replaced through a
// temporary file beside it and keeps its attributes. Only a file of the user's (an
// existing desktop.ini) is flushed to the disk before it replaces the old one, so that
// not even a power failure can leave it empty: our own files are made again by marking
// the folder again, and a flush costs milliseconds per file.
enum class TDurability { OurFile, UsersFile };
void ReplaceWithBytes(const std::wstring& path, const void* data, std::size_t size, DWORD newAttributes,
                      TDurability durability) {
    const bool flush = durability == TDurability::UsersFile;
    if (WriteNewFile(path, data, size, newAttributes, flush)) return;
    const std::wstring temp = path + L".vantrel-new";
    if (!WriteNewFile(temp, data, size, FILE_ATTRIBUTE_HIDDEN, flush)) {
        // One left behind by an earlier run that ended midway.
        SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(temp.c_str());
        if (!WriteNewFile(temp, data, size, FILE_ATTRIBUTE_HIDDEN, flush))
            throw Error(WideToUtf8(L"Cannot create file " + Quoted(temp) + L". " +
                                   SystemErrorMessage(ERROR_FILE_EXISTS)));
    }
    if (!ReplaceFileW(path.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)) {
        const DWORD error = GetLastError();
        SetFileAttributesW(temp.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(temp.c_str());
        throw Error(WideToUtf8(L"Cannot replace file " + Quoted(path) + L". " + SystemErrorMessage(error)));
    }
}

void ReplaceWithBytes(const std::wstring& path, const std::string& bytes, DWORD newAttributes,
                      TDurability durability) {
    ReplaceWithBytes(path, bytes.data(), bytes.size(), newAttributes, durability);
}

// Deletes a file of ours, hidden and system as it is; true when it is gone.
bool DeleteOurFile(const std::wstring& path) {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return DeleteFileW(path.c_str()) || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES;
}

bool NamesOurIcon(const DesktopIniText& settings) {
    const auto decode = settings.TextCoding() == DesktopIniText::Coding::Utf8 ? &DecodeSettingsUtf8 : &DecodeSettingsText;
    const auto resource = settings.Read(kFolderSettingsSection, kIconResourceKey, decode);
    if (resource) return SameTextAscii(TrimBlanks(*resource), WideKey(kIconResourceValue));
    const auto file = settings.Read(kFolderSettingsSection, kIconFileKey, decode);
    return file && SameTextAscii(TrimBlanks(*file), WideKey(kIconFileValue));
}

// The custom icon desktop.ini names: IconResource first (what Windows reads), then the
// IconFile and IconIndex pair. A relative path is the folder's own.
std::optional<TIconPathRec> CustomIcon(const DesktopIniText& settings, const std::wstring& folder) {
    const auto decode = settings.TextCoding() == DesktopIniText::Coding::Utf8 ? &DecodeSettingsUtf8 : &DecodeSettingsText;
    TIconPathRec location;
    if (const auto resource = settings.Read(kFolderSettingsSection, kIconResourceKey, decode)) {
        location = ParseIconLocation(*resource);
    } else if (const auto file = settings.Read(kFolderSettingsSection, kIconFileKey, decode)) {
        location.Path = *file;
        const auto index = settings.Read(kFolderSettingsSection, kIconIndexKey, decode);
        location.Index = index ? ParseIniInteger(*index).value_or(0) : 0;
    } else {
        return std::nullopt;
    }
    location.Path = ExpandPath(location.Path);
    if (location.Path.empty()) return std::nullopt;
    const bool relative = !(location.Path.size() >= 2 && (location.Path[1] == L':' || location.Path[0] == L'\\'));
    if (relative) location.Path = IncludeTrailingBackslash(folder) + location.Path;
    return location;
}

// An icon a folder's own data names is used only where the rule for such paths lets it be
// opened (a folder copied from elsewhere brings its desktop.ini), and only when it is there.
bool UsableIcon(const TIconPathRec& location) {
    return !location.Path.empty() && !IsNetworkLocation(location.Path) && FileExists(location.Path);
}

std::wstring HexText(DWORD value) {
    wchar_t text[16];
    swprintf(text, 16, L"%08lX", static_cast<unsigned long>(value));
    return text;
}

std::wstring LocationText(const TIconPathRec& location) {
    return location.Path + L"," + std::to_wstring(location.Index);
}

}  // namespace

std::wstring FolderItemPath(const std::wstring& folder) { return IncludeTrailingBackslash(FullPath(folder)); }

bool NamesFolder(const std::wstring& item) { return !item.empty() && item.back() == L'\\'; }

TIconPathRec StandardFolderIcon() {
    HKEY key = nullptr;
    std::wstring value;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"Folder\\DefaultIcon", 0, KEY_READ, &key) == ERROR_SUCCESS) {
        wchar_t buffer[1024] = L"";
        DWORD type = 0, size = sizeof(buffer) - sizeof(wchar_t);
        if (RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ))
            value.assign(buffer, wcsnlen(buffer, size / sizeof(wchar_t)));
        RegCloseKey(key);
    }
    TIconPathRec location = ParseIconLocation(value);
    location.Path = ExpandPath(location.Path);
    if (FileExists(location.Path)) return location;
    // What the shell shows for a folder that has no icon of its own (imageres.dll's on
    // Windows 10 and 11), asked once: a folder's icon is not where a file type's is.
    static const TIconPathRec shown = [] {
        SHFILEINFOW info{};
        TIconPathRec answer;
        if (SHGetFileInfoW(L"folder", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof(info),
                           SHGFI_ICONLOCATION | SHGFI_USEFILEATTRIBUTES) &&
            info.szDisplayName[0]) {
            answer.Path = ExpandPath(info.szDisplayName);
            answer.Index = info.iIcon;
        }
        return answer;
    }();
    if (FileExists(shown.Path)) return shown;
    // shell32.dll's fourth icon is the closed folder on every version of Windows.
    location.Path = ExpandPath(L"%SystemRoot%\\System32\\shell32.dll");
    location.Index = 3;
    return location;
}

void CheckFolderEligible(const std::wstring& folderPath) {
    const std::wstring folder = ExcludeTrailingBackslash(FullPath(folderPath));
    const DWORD attributes = GetFileAttributesW(IncludeTrailingBackslash(folder).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw EFolderMarking(WideToUtf8(L"Folder " + Quoted(folder) +
                                        L" doesn't exist.\r\nMake sure you've specified the correct folder name."));
    const std::wstring drive = ExtractFileDrive(folder);
    if (!drive.empty() && SameFileName(ExcludeTrailingBackslash(drive), folder))
        throw EFolderMarking(WideToUtf8(Quoted(IncludeTrailingBackslash(folder)) +
                                        L" is the root of a drive.\r\nA drive's icon can't be customized this way: "
                                        L"select a folder on the drive."));
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        throw EFolderMarking(WideToUtf8(L"Folder " + Quoted(folder) +
                                        L" is a junction or a symbolic link.\r\nMark the folder it leads to instead."));
    // Where Windows and the programs are, asked once per process.
    static const std::wstring windows = KnownFolder(CSIDL_WINDOWS);
    static const std::wstring exact[] = {windows, KnownFolder(CSIDL_PROGRAM_FILES),
                                         KnownFolder(CSIDL_PROGRAM_FILESX86), KnownFolder(CSIDL_PROFILE)};
    bool system = IsInside(folder, windows);
    for (const std::wstring& known : exact)
        if (!known.empty() && SameFileName(known, folder)) system = true;
    if (system)
        throw EFolderMarking(WideToUtf8(L"Folder " + Quoted(folder) +
                                        L" is a system folder.\r\nThe Windows folder and what it holds, the Program "
                                        L"Files folders and the root of a user profile keep their own icons."));
    DWORD flags = 0;
    if (!drive.empty() &&
        GetVolumeInformationW(IncludeTrailingBackslash(drive).c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr,
                              0) &&
        (flags & FILE_READ_ONLY_VOLUME))
        throw EFolderMarking(WideToUtf8(L"Folder " + Quoted(folder) +
                                        L" is on a read-only drive.\r\nIts icon can't be customized."));
}

TFolderSettings::TFolderSettings(std::wstring folder) : folder_(ExcludeTrailingBackslash(FullPath(folder))) {
    attributes_ = GetFileAttributesW(IncludeTrailingBackslash(folder_).c_str());
    if (attributes_ == INVALID_FILE_ATTRIBUTES || !(attributes_ & FILE_ATTRIBUTE_DIRECTORY))
        throw EFolderMarking(WideToUtf8(L"Folder " + Quoted(folder_) +
                                        L" doesn't exist.\r\nMake sure you've specified the correct folder name."));
    try {
        settings_ = ReadOptional(Path(kFolderSettingsName), kMaxFolderSettingsBytes);
        infoBytes_ = ReadOptional(Path(kFolderInfoName), kMaxInfoStreamBytes);
    } catch (const EFileTooLarge& e) {
        throw EFolderMarking(e.what() + WideToUtf8(LeftAsItWas()));
    } catch (const Error& e) {
        throw EFolderMarking(WideToUtf8(L"The settings of folder " + Quoted(folder_) + L" can't be read.\r\n") +
                             e.what() + WideToUtf8(LeftAsItWas()));
    }
    ours_ = settings_ && NamesOurIcon(DesktopIniText(*settings_));
}

std::wstring TFolderSettings::Path(const wchar_t* name) const { return IncludeTrailingBackslash(folder_) + name; }

bool TFolderSettings::IsMarked() const { return ours_ && FileExists(Path(kFolderIconName)); }

namespace {

IniText InfoText(const std::optional<std::string>& bytes) {
    return bytes ? IniText(DecodeTextFile(*bytes)) : IniText();
}

}  // namespace

TInfoMarking TFolderSettings::Marking() const {
    if (!ours_) return {};
    return ReadInfoMarking(InfoText(infoBytes_));
}

TIconPathRec TFolderSettings::BaseIcon() const {
    if (ours_) {
        // The icon the folder had before: kept when it was first marked.
        const auto recorded = InfoText(infoBytes_).Read(kEarlierSection, kEarlierBaseIconKey);
        if (recorded) {
            const TIconPathRec location = ParseIconLocation(*recorded);
            if (UsableIcon(location)) return location;
        }
        return StandardFolderIcon();
    }
    if (settings_) {
        const auto custom = CustomIcon(DesktopIniText(*settings_), folder_);
        if (custom && UsableIcon(*custom)) return *custom;
    }
    return StandardFolderIcon();
}

void TFolderSettings::Mark(const TInfoMarking& marking, const std::vector<std::uint8_t>& icon) {
    const std::wstring settingsPath = Path(kFolderSettingsName);
    if (settings_) {
        const DWORD attributes = GetFileAttributesW(settingsPath.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
            throw EFolderMarking(WideToUtf8(L"The settings file " + Quoted(settingsPath) +
                                            L" of the folder is read-only." + LeftAsItWas() +
                                            L" Clear its read-only attribute to mark the folder."));
    }

    IniText info = ours_ ? InfoText(infoBytes_) : IniText();
    if (marking.HasMarker()) {
        info.Write(kInfoSection, kOverlayIconFileKey, marking.MarkerFile);
        info.Write(kInfoSection, kOverlayIconIndexKey, std::to_wstring(marking.MarkerIndex));
    } else {
        info.Delete(kInfoSection, kOverlayIconFileKey);
        info.Delete(kInfoSection, kOverlayIconIndexKey);
    }
    if (marking.Color != kNoColor)
        info.Write(kInfoSection, kColorKey, std::to_wstring(marking.Color));
    else
        info.Delete(kInfoSection, kColorKey);

    std::optional<DesktopIniText> settings;
    if (!ours_ || !info.Read(kEarlierSection, kEarlierSettingsKey)) {
        // First marking (or our earlier record is gone): what the folder has now is what
        // a removal puts back.
        DesktopIniText text(settings_ ? *settings_ : std::string());
        if (!ours_) {
            for (const TIconKey& key : kIconKeys) {
                const auto raw = text.RawLine(kFolderSettingsSection, key.Key);
                if (raw)
                    info.Write(kEarlierSection, WideKey(key.Key), Utf8ToWide(ToHex(*raw)));
                else
                    info.Delete(kEarlierSection, WideKey(key.Key));
            }
        }
        info.Write(kEarlierSection, kEarlierSettingsKey, settings_ ? L"1" : L"0");
        info.Write(kEarlierSection, kEarlierAttributesKey,
                   L"0x" + HexText(attributes_ & kCustomisedFolderBits));
        info.Write(kEarlierSection, kEarlierBaseIconKey, LocationText(BaseIcon()));
        bool addedSection = false, addedLineEnd = false;
        for (const TIconKey& key : kIconKeys) {
            const DesktopIniText::SetResult result = text.Set(kFolderSettingsSection, key.Key, key.Value);
            addedSection = addedSection || result.AddedSection;
            addedLineEnd = addedLineEnd || result.AddedLineEnd;
        }
        info.Write(kEarlierSection, kEarlierAddedSectionKey, addedSection ? L"1" : L"0");
        info.Write(kEarlierSection, kEarlierAddedLineEndKey, addedLineEnd ? L"1" : L"0");
        settings = std::move(text);
    }

    // Each step's undo, run in reverse when a later step fails.
    std::vector<std::function<void()>> undo;
    auto rollBack = [&] {
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            try {
                (*it)();
            } catch (const Error&) {
                // Best effort: the step that failed is the one reported.
            }
        }
    };
    auto restoreFile = [&](const std::wstring& path, std::optional<std::string> before) {
        return [path, before] {
            if (before)
                ReplaceWithBytes(path, *before, kOurFileAttributes, TDurability::UsersFile);
            else
                DeleteOurFile(path);
        };
    };
    try {
        const std::wstring iconPath = Path(kFolderIconName);
        std::optional<std::string> iconBefore;
        if (FileExists(iconPath)) iconBefore = ReadOptional(iconPath, kMaxIconStreamBytes);
        ReplaceWithBytes(iconPath, icon.data(), icon.size(), kOurFileAttributes, TDurability::OurFile);
        undo.push_back(restoreFile(iconPath, std::move(iconBefore)));

        const std::wstring infoPath = Path(kFolderInfoName);
        ReplaceWithBytes(infoPath, EncodeTextFile(info.Text()), kOurFileAttributes, TDurability::OurFile);
        undo.push_back(restoreFile(infoPath, infoBytes_));

        if (settings) {
            ReplaceWithBytes(settingsPath, settings->Bytes(), kOurFileAttributes,
                             settings_ ? TDurability::UsersFile : TDurability::OurFile);
            undo.push_back(restoreFile(settingsPath, settings_));
        }
        if (!(attributes_ & FILE_ATTRIBUTE_SYSTEM) &&
            !SetFileAttributesW(folder_.c_str(), (attributes_ & ~FILE_ATTRIBUTE_DIRECTORY) | FILE_ATTRIBUTE_SYSTEM)) {
            const DWORD error = GetLastError();
            throw Error(WideToUtf8(L"Cannot set the attributes of folder " + Quoted(folder_) + L". " +
                                   SystemErrorMessage(error)));
        }
    } catch (const Error& e) {
        rollBack();
        throw EFolderMarking(WideToUtf8(L"Can't write to the folder " + Quoted(folder_) +
                                        L".\r\nMake sure you have write permissions for this folder.\r\n") +
                             e.what() + WideToUtf8(LeftAsItWas()));
    }
    if (settings) settings_ = settings->Bytes();
    infoBytes_ = EncodeTextFile(info.Text());
    attributes_ |= FILE_ATTRIBUTE_SYSTEM;
    ours_ = true;
}

void TFolderSettings::Restore() {
    if (!ours_) {
        // Leftovers of ours that desktop.ini no longer names (the user chose another icon,
        // or a copy lost its desktop.ini) are only deleted.
        DeleteOurFile(Path(kFolderIconName));
        DeleteOurFile(Path(kFolderInfoName));
        return;
    }
    const IniText info = InfoText(infoBytes_);
    DesktopIniText text(*settings_);
    bool changed = false;
    for (const TIconKey& key : kIconKeys) {
        std::optional<std::string> earlier;
        if (const auto hex = info.Read(kEarlierSection, WideKey(key.Key))) earlier = FromHex(WideToUtf8(*hex));
        changed = text.Restore(kFolderSettingsSection, key.Key, key.Value, earlier) || changed;
    }
    if (info.Read(kEarlierSection, kEarlierAddedSectionKey).value_or(L"0") == L"1" &&
        text.SectionIsEmpty(kFolderSettingsSection)) {
        text.RemoveSection(kFolderSettingsSection,
                           info.Read(kEarlierSection, kEarlierAddedLineEndKey).value_or(L"0") == L"1");
        changed = true;
    }
    const std::wstring settingsPath = Path(kFolderSettingsName);
    const bool hadSettings = info.Read(kEarlierSection, kEarlierSettingsKey).value_or(L"1") != L"0";
    try {
        if (!hadSettings && text.IsBlank()) {
            if (!DeleteOurFile(settingsPath))
                throw Error(WideToUtf8(L"Cannot delete file " + Quoted(settingsPath) + L". " +
                                       SystemErrorMessage(GetLastError())));
        } else if (changed) {
            const DWORD attributes = GetFileAttributesW(settingsPath.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
                throw Error(WideToUtf8(L"The settings file " + Quoted(settingsPath) + L" is read-only."));
            ReplaceWithBytes(settingsPath, text.Bytes(), kOurFileAttributes, TDurability::UsersFile);
        }
    } catch (const Error& e) {
        throw EFolderMarking(WideToUtf8(L"Can't write to the folder " + Quoted(folder_) +
                                        L".\r\nMake sure you have write permissions for this folder.\r\n") +
                             e.what() + WideToUtf8(LeftAsItWas()));
    }
    // desktop.ini is as it was: the rest only tidies up after it.
    const auto earlierBits = ParseIniInteger(info.Read(kEarlierSection, kEarlierAttributesKey).value_or(L""));
    if (earlierBits) {
        const DWORD now = GetFileAttributesW(folder_.c_str());
        if (now != INVALID_FILE_ATTRIBUTES) {
            const DWORD wanted = (now & ~kCustomisedFolderBits) | (DWORD(*earlierBits) & kCustomisedFolderBits);
            if (wanted != now) SetFileAttributesW(folder_.c_str(), wanted & ~FILE_ATTRIBUTE_DIRECTORY);
        }
    }
    DeleteOurFile(Path(kFolderIconName));
    DeleteOurFile(Path(kFolderInfoName));
    ours_ = false;
    infoBytes_.reset();
    settings_ = hadSettings || !text.IsBlank() ? std::optional<std::string>(text.Bytes()) : std::nullopt;
}

TFolderState LookAtFolder(const std::wstring& folder, TInfoMarking* marking) {
    if (!DirectoryExists(ExcludeTrailingBackslash(folder))) return TFolderState::Missing;
    try {
        const TFolderSettings settings(folder);
        if (marking) *marking = settings.Marking();
        return settings.IsMarked() ? TFolderState::Marked : TFolderState::Lost;
    } catch (const Error&) {
        return TFolderState::Lost;
    }
}

TIconPathRec FolderBaseIcon(const std::wstring& folder, TInfoMarking* marking) {
    try {
        const TFolderSettings settings(folder);
        if (marking) *marking = settings.Marking();
        return settings.BaseIcon();
    } catch (const Error&) {
        if (marking) *marking = {};
        return StandardFolderIcon();
    }
}

std::vector<unsigned char> ReadFolderIcon(const std::wstring& folder) {
    return ReadFileBytes(IncludeTrailingBackslash(ExcludeTrailingBackslash(folder)) + kFolderIconName,
                         kMaxIconStreamBytes);
}

bool RestoreFolderQuietly(const std::wstring& folder) {
    if (!DirectoryExists(ExcludeTrailingBackslash(folder))) return true;
    try {
        TFolderSettings settings(folder);
        settings.Restore();
        NotifyFolderChanged(folder);
        return true;
    } catch (const Error&) {
        return false;
    }
}

namespace {

// The parents of the folders changed since the shell was last told, each named once.
std::set<std::wstring>& ChangedFolderParents() {
    static std::set<std::wstring> parents;
    return parents;
}

}  // namespace

void NotifyFolderChanged(const std::wstring& folder) {
    const std::wstring parent = ExtractFileDir(ExcludeTrailingBackslash(FullPath(folder)));
    if (!parent.empty()) ChangedFolderParents().insert(IncludeTrailingBackslash(parent));
}

void NotifyChangedFolders() {
    // One notice per parent folder: Explorer reads that folder's items again, their
    // desktop.ini included (telling it of each folder costs milliseconds a folder).
    std::set<std::wstring> parents;
    parents.swap(ChangedFolderParents());
    for (const std::wstring& parent : parents)
        SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSHNOWAIT, parent.c_str(), nullptr);
}

}  // namespace vantrel
