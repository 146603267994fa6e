// The marking operations' step for a folder of their list. A folder's marking is the
// same picture as a file's (the folder's own icon, tinted, with the marker drawn over it),
// kept in the folder's own files instead of streams (FolderMarking.h).
#include "app/engine/VantrelClass.h"

#include "app/common/FileHelpers.h"
#include "app/common/TextConv.h"
#include "app/common/TextFormat.h"
#include "app/engine/ChangeJournal.h"
#include "app/engine/FolderMarking.h"
#include "app/engine/MarkingRecords.h"
#include "app/engine/MarkingRun.h"
#include "app/engine/StreamLibraries.h"

namespace vantrel {

void TVantrel::ReportFolder(const std::wstring& message) {
    HasErrors = true;
    AddErrorText(message);
}

bool TVantrel::IsFolderEntry(const std::wstring& entry) { return NamesFolder(entry) || DirectoryExists(entry); }

bool TVantrel::ChangeFolder(const std::wstring& entry, const TFolderChange& change) {
    using Edit = TFolderChange::Edit;
    const std::wstring folder = ExcludeTrailingBackslash(entry);
    const std::wstring item = FolderItemPath(folder);
    try {
        const bool applies = change.Marker == Edit::Set || change.Color == Edit::Set;
        if (applies) CheckFolderEligible(folder);
        TFolderSettings settings(folder);
        const TInfoMarking now = settings.Marking();
        const bool marked = settings.IsMarked() || now.HasMarker() || now.Color != kNoColor;
        if (!applies && !marked) {
            // Nothing of ours to remove; leftovers of ours are tidied away.
            settings.Restore();
            progress_->Step(folder);
            return true;
        }
        TInfoMarking next = now;
        if (change.Marker == Edit::Set) {
            next.MarkerFile = change.MarkerFile;
            next.MarkerIndex = change.MarkerIndex;
        } else if (change.Marker == Edit::Remove) {
            next.MarkerFile.clear();
            next.MarkerIndex = 0;
        }
        if (change.Color == Edit::Set) next.Color = change.ColorValue;
        if (change.Color == Edit::Remove) next.Color = kNoColor;

        if (!next.HasMarker() && next.Color == kNoColor) {
            settings.Restore();
            JournalRemove(item);
            NotifyFolderChanged(folder);
            progress_->Step(folder);
            return true;
        }

        // The library: the user's choice as given (or found on PATH); one that the
        // folder's own data names is judged by the rule for such paths.
        std::wstring library;
        if (next.HasMarker()) {
            const bool chosen = change.Marker == Edit::Set && change.MarkerSource == TLibrarySource::User;
            if (chosen) {
                library = FileExists(next.MarkerFile) ? next.MarkerFile : FindOnPath(next.MarkerFile);
            } else {
                const TStreamLibrary found = FindStreamLibrary(next.MarkerFile, TLibraryLookup::ExpandedOnPath, [&] {
                    return run_->RecordVouches(item, next.MarkerFile);
                });
                if (found.Refused) {
                    Errors.push_back(folder);
                    ReportLibraryOnNetwork(next.MarkerFile);
                    return true;
                }
                library = found.Path;
            }
            if (!FileExists(library)) {
                Errors.push_back(folder);
                ReportIconFileMissing(PrintableText(next.MarkerFile));
                return !chosen;
            }
        }

        const TIconPathRec base = settings.BaseIcon();
        const TMarkingRun::Icon* icon = IconAt(folder, base.Path, base.Index);
        if (!icon) return true;
        std::wstring key = base.Path + L"," + std::to_wstring(base.Index);
        if (next.Color != kNoColor) {
            icon = &run_->Tinted(key, *icon, next.Color);
            key += L"|" + std::to_wstring(next.Color);
        }
        if (next.HasMarker()) {
            const TMarkingRun::Icon* marker = IconAt(folder, library, next.MarkerIndex);
            if (!marker) return true;
            icon = &run_->Composed(key + L"|" + library + L"," + std::to_wstring(next.MarkerIndex), *icon, *marker);
        }
        settings.Mark(next, *icon);
        JournalAdd(item);
        RecordMarking(item, next.MarkerFile, next.MarkerIndex, next.Color);
        NotifyFolderChanged(folder);
        progress_->Step(folder);
    } catch (const EFolderMarking& e) {
        Errors.push_back(folder);
        ReportFolder(Utf8ToWide(e.what()));
    }
    return true;
}

}  // namespace vantrel
