#include "engine/MarkingFixture.h"
#include "imaging/IconLibrary.h"

#include <windows.h>
#include <shlobj.h>

#include "app/common/FileHelpers.h"
#include "app/engine/ChangeJournal.h"
#include "app/engine/FolderMarking.h"
#include "app/engine/MarkedFileList.h"
#include "app/engine/VantrelClass.h"

using namespace vantrel;
using namespace testsupport;

namespace {

const int kRed = 3556862;

std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += c < 128 ? static_cast<char>(c) : '?';
    return s;
}

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

}  // namespace

class FolderMarking : public MarkingTest {
protected:
    void SetUp() override {
        MarkingTest::SetUp();
        // A plain folder is marked over the icon the shell shows for a folder.
        const TIconPathRec standard = StandardFolderIcon();
        folderIcon_ = icons_ / L"folder.ico";
        ExtractIconResource(std::filesystem::path(standard.Path), standard.Index, std::filesystem::path(folderIcon_));
    }
    std::wstring folderIcon_;
    TVantrel& core() { return TVantrel::Core(); }
    std::wstring NewFolder(const std::wstring& name) {
        const std::wstring path = files_ / name;
        CreateDirectoryW(path.c_str(), nullptr);
        return path;
    }
    void Run(const std::wstring& folder, const std::function<void()>& operation) {
        core().FileList = {folder};
        operation();
    }
    // The folder icon as a marking must make it, over the standard folder icon or a custom one.
    std::string Reference(const std::wstring& baseIcon, std::optional<int> color, int marker) {
        return ReferenceIcon(baseIcon, color, marker);
    }
    std::string FolderIcon(const std::wstring& folder) { return ReadFile(folder + L"\\VantrelFolder.ico").value_or(""); }
    // The shell takes the folder's own icon from its desktop.ini: its answer is not the one
    // for a plain folder. Windows answers with our icon file; Wine 8's shell reads IconFile
    // and IconIndex but leaves the path out of its answer (it keeps it in a buffer of its
    // own), so there only the index shows.
    void ExpectShellTakesOurIcon(const std::wstring& folder) {
        const std::wstring answer = ShellIconLocation(folder);
        EXPECT_TRUE(answer == folder + L"\\VantrelFolder.ico,0" || answer == L",0") << Narrow(answer);
        EXPECT_NE(answer, ShellIconLocation(NewFolder(L"plain")));
    }
};

TEST_F(FolderMarking, PlainFolderMarkedShownByTheShellAndRestoredToNothing) {
    const std::wstring folder = NewFolder(L"Project");
    const DWORD before = Attributes(folder);
    const TIconPathRec standard = StandardFolderIcon();
    EXPECT_EQ(_wcsicmp(ShellIconLocation(folder).c_str(), (standard.Path + L"," + std::to_wstring(standard.Index)).c_str()), 0)
        << Narrow(ShellIconLocation(folder)) << " is what the shell shows for a plain folder";
    Run(folder, [&] { core().ApplyOverlay(MarkerLibrary(), 4); });
    ASSERT_FALSE(core().HasErrors) << core().ErrorReportText();

    EXPECT_EQ(FolderIcon(folder), Reference(folderIcon_, std::nullopt, 4));
    EXPECT_EQ(ReadFile(folder + L"\\desktop.ini").value_or(""),
              "[.ShellClassInfo]\r\nIconResource=VantrelFolder.ico,0\r\nIconFile=VantrelFolder.ico\r\nIconIndex=0\r\n");
    for (const wchar_t* name : {L"\\desktop.ini", L"\\VantrelFolder.ico", L"\\VantrelFolder.ini"})
        EXPECT_EQ(Attributes(folder + name) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                  DWORD(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
            << name;
    EXPECT_TRUE(Attributes(folder) & FILE_ATTRIBUTE_SYSTEM);
    ExpectShellTakesOurIcon(folder);
    EXPECT_EQ(Journal(), Narrow(folder) + "\\\r\n");
    EXPECT_EQ(LookAtFile(folder + L"\\", true).State, TMarkState::Marked);

    // A colour under the marker, then the marker removed: the colour stays.
    Run(folder, [&] { core().ApplyColor(kRed); });
    EXPECT_EQ(FolderIcon(folder), Reference(folderIcon_, kRed, 4));
    Run(folder, [&] { core().RemoveOverlay(); });
    EXPECT_EQ(FolderIcon(folder), Reference(folderIcon_, kRed, -1));

    // The colour removed too: nothing of ours is left and the folder is as it was.
    Run(folder, [&] { core().RemoveColor(); });
    EXPECT_FALSE(core().HasErrors) << core().ErrorReportText();
    for (const wchar_t* name : {L"\\desktop.ini", L"\\VantrelFolder.ico", L"\\VantrelFolder.ini"})
        EXPECT_EQ(Attributes(folder + name), INVALID_FILE_ATTRIBUTES) << name;
    EXPECT_EQ(Attributes(folder), before);
    EXPECT_EQ(Journal(), "");
}

TEST_F(FolderMarking, UsersOwnSettingsAreTheBaseAndComeBackByteForByte) {
    const std::wstring folder = NewFolder(L"Custom");
    // A user's icon, a localised name and a synchronising service's section, in LF lines
    // without a final line end; read-only attribute on the folder, as Windows sets it.
    const std::string settings = "; written by hand\n[.ShellClassInfo]\nLocalizedResourceName=@shell32.dll,-21770\n"
                                 "IconFile = " + std::string(typeIcon_.begin(), typeIcon_.end()) +
                                 "\nIconIndex = 0\n\n[SyncService]\nState=1";
    WriteFile(folder + L"\\desktop.ini", settings);
    SetFileAttributesW((folder + L"\\desktop.ini").c_str(), FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_READONLY);
    const DWORD before = Attributes(folder);
    const std::wstring shellBefore = ShellIconLocation(folder);

    Run(folder, [&] { core().ApplyOverlay(MarkerLibrary(), 6); });
    ASSERT_FALSE(core().HasErrors) << core().ErrorReportText();
    EXPECT_EQ(FolderIcon(folder), Reference(typeIcon_, std::nullopt, 6));
    const std::string marked = ReadFile(folder + L"\\desktop.ini").value_or("");
    EXPECT_NE(marked.find("LocalizedResourceName=@shell32.dll,-21770\n"), std::string::npos);
    EXPECT_NE(marked.find("[SyncService]\nState=1"), std::string::npos);
    // Marked again with another marker: still drawn over the user's icon, not over ours.
    Run(folder, [&] { core().ApplyOverlay(MarkerLibrary(), 7); });
    EXPECT_EQ(FolderIcon(folder), Reference(typeIcon_, std::nullopt, 7));

    Run(folder, [&] { core().RestoreDefault(); });
    EXPECT_FALSE(core().HasErrors) << core().ErrorReportText();
    EXPECT_EQ(ReadFile(folder + L"\\desktop.ini").value_or(""), settings);
    EXPECT_EQ(Attributes(folder + L"\\desktop.ini") & ~FILE_ATTRIBUTE_ARCHIVE, DWORD(FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(Attributes(folder), before);
    EXPECT_EQ(Attributes(folder + L"\\VantrelFolder.ico"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(ShellIconLocation(folder), shellBefore);
}

TEST_F(FolderMarking, MovedFolderKeepsItsIconAndRollbackRestoresIt) {
    const std::wstring folder = NewFolder(L"Before");
    Run(folder, [&] { core().ApplyColor(kRed); });
    const std::wstring moved = files_ / L"After";
    ASSERT_TRUE(MoveFileW(folder.c_str(), moved.c_str()));
    ExpectShellTakesOurIcon(moved);
    EXPECT_EQ(LookAtFile(folder + L"\\", false).State, TMarkState::Missing);
    EXPECT_STREQ(MarkStateName(TMarkState::Missing, folder + L"\\"), L"folder missing");

    // Re-applying the lost marking at the new place, then a rollback of everything.
    const std::wstring other = NewFolder(L"Other");
    Run(other, [&] { core().ApplyOverlay(MarkerLibrary(), 4); });
    DeleteFileW((other + L"\\VantrelFolder.ico").c_str());
    EXPECT_EQ(LookAtFile(other + L"\\", false).State, TMarkState::Lost);
    ReapplyMarkings(core(), {{other + L"\\", MarkerLibrary(), 4, kNoColor, false}});
    EXPECT_EQ(FolderIcon(other), Reference(folderIcon_, std::nullopt, 4));
    JournalRollback(core().Progress());
    EXPECT_EQ(Attributes(other + L"\\desktop.ini"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Attributes(other + L"\\VantrelFolder.ico"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FolderMarking, FoldersThatMustNotOrCannotBeChangedAreReportedAndLeftAlone) {
    auto refused = [&](const std::wstring& folder, const wchar_t* words) {
        ReportWatcher reports;
        Run(folder, [&] { core().ApplyOverlay(MarkerLibrary(), 4); });
        EXPECT_TRUE(core().HasErrors) << Narrow(folder);
        EXPECT_NE(reports.Details().find(words), std::wstring::npos) << Narrow(reports.Details());
    };
    refused(GetEnvVar(L"SystemRoot"), L"is a system folder");
    refused(GetEnvVar(L"SystemRoot") + L"\\system32", L"is a system folder");
    refused(GetEnvVar(L"SystemDrive") + L"\\", L"is the root of a drive");
    refused(files_ / L"nothing-here", L"doesn't exist");

    // A read-only desktop.ini, and one held open by another program without sharing:
    // reported, and not a byte or attribute of the folder changes.
    const std::wstring folder = NewFolder(L"Held");
    const std::string settings = "[.ShellClassInfo]\r\nInfoTip=Mine\r\n";
    WriteFile(folder + L"\\desktop.ini", settings);
    SetFileAttributesW((folder + L"\\desktop.ini").c_str(), FILE_ATTRIBUTE_READONLY);
    const DWORD before = Attributes(folder);
    refused(folder, L"is read-only");
    SetFileAttributesW((folder + L"\\desktop.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE held = CreateFileW((folder + L"\\desktop.ini").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    refused(folder, L"can't be read");
    CloseHandle(held);
    // Held for reading only: the icon and the record are written, then desktop.ini cannot
    // be replaced, and the steps before it are undone.
    held = CreateFileW((folder + L"\\desktop.ini").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                       nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    refused(folder, L"Can't write to the folder");
    CloseHandle(held);
    EXPECT_EQ(ReadFile(folder + L"\\desktop.ini").value_or(""), settings);
    EXPECT_EQ(Attributes(folder), before);
    EXPECT_EQ(Attributes(folder + L"\\VantrelFolder.ico"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Attributes(folder + L"\\VantrelFolder.ini"), INVALID_FILE_ATTRIBUTES);
}

TEST_F(FolderMarking, ListsKeepFoldersOnlyWhenAsked) {
    const std::wstring folder = NewFolder(L"Listed");
    const std::wstring doc = NewFile(L"listed.vtdoc");
    const std::wstring list = files_ / L"list.txt";
    WriteFile(list, std::string(folder.begin(), folder.end()) + "\r\n" + std::string(doc.begin(), doc.end()) + "\r\n");
    core().KeepListFile = true;
    core().WithFolders = false;
    core().LoadFileList(list);
    EXPECT_EQ(core().FileList, std::vector<std::wstring>{doc});
    core().WithFolders = true;
    core().LoadFileList(list);
    EXPECT_EQ(core().FileList, (std::vector<std::wstring>{folder, doc}));
    core().WithFolders = false;
}
