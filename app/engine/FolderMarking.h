// Markings of folders. A folder carries no icon stream of ours: it is customised the way
// Windows customises a folder's icon, so Explorer shows it without any handler and the
// marking travels with the folder, also onto drives without streams (FAT, exFAT, shares).
//
//   <folder>\desktop.ini       the folder's settings: [.ShellClassInfo] IconResource
//                              (Windows Vista and later) and IconFile/IconIndex (earlier
//                              Windows, Wine) name our icon by a relative path
//   <folder>\VantrelFolder.ico the finished icon, hidden and system
//   <folder>\VantrelFolder.ini INI text: the [vantrel] section of a file's info stream
//                              (marker library and index, colour) and [earlier]: what the
//                              folder's settings held before, to put back exactly
//
// The folder gets the system attribute, which makes Explorer read its desktop.ini. Every
// other line of desktop.ini stays byte for byte (a localised name, a synchronising
// service's entries), and removing the marking puts back the earlier icon lines, the
// attributes and, when there was none, the absence of desktop.ini. Each file is written
// to a temporary file first and then put in place; a step that fails undoes the steps
// before it, so a folder is left as it was or as marked, never between.
//
// The journal and the marking records name a folder by its full path with a trailing
// backslash, which tells a folder from a file even when it is gone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/engine/InfoStreamText.h"
#include "app/registration/RegisterIconHandlerUnit.h"
#include "imaging/Error.h"

namespace vantrel {

inline constexpr wchar_t kFolderIconName[] = L"VantrelFolder.ico";
inline constexpr wchar_t kFolderInfoName[] = L"VantrelFolder.ini";
inline constexpr wchar_t kFolderSettingsName[] = L"desktop.ini";
inline constexpr char kFolderSettingsSection[] = ".ShellClassInfo";
// The largest desktop.ini read: those of Windows and of synchronising services hold a
// few hundred bytes. A larger one is left alone as damaged.
inline constexpr std::size_t kMaxFolderSettingsBytes = 1u << 20;

// The path of a folder as the journal and the records name it: full, with a trailing
// backslash.
std::wstring FolderItemPath(const std::wstring& folder);
// True for such a name (a path ending with a backslash).
bool NamesFolder(const std::wstring& item);

// A folder that cannot be marked or restored: the message says why, ready for the report.
class EFolderMarking : public Error {
public:
    using Error::Error;
};

// The checks before a folder is marked, in order: it exists, it is no junction or
// symbolic link, no drive's root, no system folder (the Windows folder and what is in
// it, the Program Files folders, a user profile's root), not on a read-only drive.
// Throws EFolderMarking with the message.
void CheckFolderEligible(const std::wstring& folder);

// What a folder's own files say of its marking, read once.
class TFolderSettings {
public:
    // Reads desktop.ini and our info file (each bounded). Throws EFolderMarking when the
    // folder is missing or either file cannot be read or is over its limit.
    explicit TFolderSettings(std::wstring folder);

    const std::wstring& Folder() const { return folder_; }
    // desktop.ini names our icon and our icon file is there.
    bool IsMarked() const;
    // The marking our info file records; empty when the folder is not marked.
    TInfoMarking Marking() const;
    // The icon a marking is drawn over: the folder's own custom icon (the one it had
    // before it was marked) when it names an existing file on a local drive, otherwise
    // the standard folder icon.
    TIconPathRec BaseIcon() const;

    // Marks the folder with the finished icon and records the marking. Throws
    // EFolderMarking (nothing changed) when a step fails.
    void Mark(const TInfoMarking& marking, const std::vector<std::uint8_t>& icon);
    // Puts back what the folder had before it was marked and deletes our files. Throws
    // EFolderMarking when desktop.ini cannot be written (nothing changed then).
    void Restore();

private:
    std::wstring Path(const wchar_t* name) const;

    std::wstring folder_;                        // full path, no trailing backslash
    unsigned long attributes_ = 0;               // the folder's attributes when read
    std::optional<std::string> settings_;        // desktop.ini's bytes; none when absent
    std::optional<std::string> infoBytes_;       // our info file's bytes; none when absent
    bool ours_ = false;  // desktop.ini names our icon
};

// The standard folder icon: HKCR\Folder's DefaultIcon, else what the shell shows for a
// folder without an icon of its own, else shell32.dll's folder icon.
TIconPathRec StandardFolderIcon();

// How a marked folder looks now, for the Marked Files view.
enum class TFolderState { Marked, Lost, Missing };
TFolderState LookAtFolder(const std::wstring& folder, TInfoMarking* marking = nullptr);

// For the window's previews: the icon a marking of the folder is drawn over and, when
// asked, the marking it has now. A folder whose settings cannot be read shows the
// standard folder icon and no marking.
TIconPathRec FolderBaseIcon(const std::wstring& folder, TInfoMarking* marking = nullptr);

// The finished icon of a marked folder, read whole within the icon stream's limit.
// Throws as ReadIconStream does.
std::vector<unsigned char> ReadFolderIcon(const std::wstring& folder);

// Restores a folder for the rollback and "restore default" paths that have no report:
// true when it was restored or had nothing of ours, false when it could not be.
bool RestoreFolderQuietly(const std::wstring& folder);

// Notes that the folder's icon changed; NotifyChangedFolders tells the shell at the end
// of the operation, once for each parent folder.
void NotifyFolderChanged(const std::wstring& folder);
void NotifyChangedFolders();

}  // namespace vantrel
