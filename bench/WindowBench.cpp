// The main window's previews under the real Win32 layer: from "open the window on a list of
// 100 files" to "the page shown is fully painted" (every cell of it holds its preview), for
// the Colors page, the Main page and a My Markers page of 20 markers, and the longest time
// the window thread was busy at once meanwhile (a message, or the window's creation). The
// anchor, measured in the same run: a repaint of the whole window once its page is painted,
// what painting costs with the previews built.
//
//   window_bench [runs]        (best of runs, 5 unless given) at the system DPI, then at
//                              144 DPI: the bench starts itself once per DPI, with the
//                              prefix's LogPixels set for that start and put back after
#include "imaging/IconLibrary.h"  // before windows.h and its RGB macros

#include "app/window/MainForm.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/common/FileHelpers.h"
#include "app/engine/UserMarkers.h"
#include "app/engine/VantrelClass.h"
#include "app/window/MarkerGrid.h"
#include "app/window/WindowDpi.h"
#include "bench/BenchClock.h"
#include "bench/BenchData.h"

using namespace vantrel;

namespace {

using bench::Now;

struct Measure {
    double total = 0;    // seconds to the fully painted page
    double longest = 0;  // the longest single step of the window thread
    double repaint = 0;  // the anchor: the same window painted again, its previews built
    double create = 0;   // of which the window's creation
};

// True when every cell the grid shows holds its picture.
bool PageBuilt(TMarkerGrid& grid) {
    const int cells = std::min(grid.ItemCount() + 1, grid.ColCount() * grid.VisibleRows());
    for (int cell = 0; cell < cells; ++cell)
        if (!grid.CellImageBuilt(cell)) return false;
    return true;
}

// Opens the window on the files with the page active and works its messages until the page
// is painted whole; then paints the whole window again.
Measure OpenOnPage(const std::vector<std::wstring>& files, int page) {
    Measure m;
    TVantrel::Core().FileList = files;
    Tfrm_Main form;
    const double start = Now();
    form.Create();
    form.SetActivePage(page);
    TMarkerGrid* grid = form.GridOnPage(page);
    m.longest = m.create = Now() - start;
    double last = Now();
    form.Show();
    m.longest = std::max(m.longest, Now() - last);
    MSG msg;
    for (;;) {
        if (grid && PageBuilt(*grid) && !GetQueueStatus(QS_PAINT)) break;
        if (Now() - start > 30) break;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            last = Now();
            if (!form.PreTranslateMessage(msg)) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
            }
            m.longest = std::max(m.longest, Now() - last);
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
    }
    m.total = Now() - start;
    last = Now();
    RedrawWindow(form.Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    m.repaint = Now() - last;
    DestroyWindow(form.Handle());
    return m;
}

int Child(int runs) {
    EnablePerMonitorDpiAwareness();
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_TAB_CLASSES};
    InitCommonControlsEx(&controls);
    const std::wstring root = bench::StartCoreInTempFolder(L"window_bench-" + std::to_wstring(GetCurrentProcessId()));

    // A document type with a real icon group of shell32.dll, and 100 of its files.
    const std::wstring shell32 = GetEnvVar(L"SystemRoot") + L"\\system32\\shell32.dll";
    const std::wstring value = shell32 + L",3";
    for (const auto& [key, data] : {std::pair<std::wstring, std::wstring>{L"Software\\Classes\\.vtwinbench", L"vtwinbenchfile"},
                                    {L"Software\\Classes\\vtwinbenchfile\\DefaultIcon", value}})
        RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), nullptr, REG_SZ, data.c_str(), DWORD((data.size() + 1) * 2));
    std::vector<std::wstring> files;
    ForceFolder(root + L"\\files");
    for (int i = 0; i < 100; ++i) {
        files.push_back(root + L"\\files\\doc" + std::to_wstring(i) + L".vtwinbench");
        WriteFileBytes(files.back(), "text", 4);
    }
    // 20 markers of the user's own, made from the icons of the Main.icl beside this program.
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const std::wstring mainIcl = ExtractFileDir(exe) + L"\\icl\\Main.icl";
    TUserMarkers store(TVantrel::Core().DataFolder + L"icl");
    for (int i = 0; i < 20; ++i) store.Add(mainIcl, i % 13, L"Marker " + std::to_wstring(i + 1));

    Tfrm_Main probe;
    probe.Create();
    const int pageCount = probe.PageCount();
    std::vector<std::pair<std::wstring, int>> pages;
    for (int p = 0; p < pageCount; ++p)
        if (p == 0 || p == 1 || p == pageCount - 1) pages.push_back({probe.PageCaption(p), p});
    const UINT dpi = WindowDpi(probe.Handle());
    DestroyWindow(probe.Handle());

    std::printf("main window on 100 files at %u DPI, best of %d:\n", dpi, runs);
    for (const auto& [caption, page] : pages) {
        Measure best{1e30, 1e30, 1e30};
        double repaint = 1e30;
        for (int r = 0; r < runs; ++r) {
            const Measure m = OpenOnPage(files, page);
            if (m.total < best.total) best = m;
            repaint = std::min(repaint, m.repaint);
        }
        const std::string name(caption.begin(), caption.end());
        std::printf("  %-10s opened and fully painted in %6.1f ms (%5.2f x a repaint of the whole window, %.1f ms); "
                    "window thread busy at most %5.1f ms at once (creating the window: %.1f ms)\n",
                    name.c_str(), best.total * 1000, best.total / repaint, repaint * 1000, best.longest * 1000,
                    best.create * 1000);
        std::fflush(stdout);
    }
    TVantrel::DoneCore();
    for (const wchar_t* k : {L"Software\\Classes\\.vtwinbench", L"Software\\Classes\\vtwinbenchfile"})
        RegDeleteTreeW(HKEY_CURRENT_USER, k), RegDeleteKeyW(HKEY_CURRENT_USER, k);
    DeleteFolderTree(root);
    return 0;
}

// Runs this program again with "--child" at a DPI given by the prefix's LogPixels.
void RunAt(DWORD logPixels, const std::wstring& runs) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    DWORD old = 0, size = sizeof(old), type = 0;
    const bool had = RegQueryValueExW(key, L"LogPixels", nullptr, &type, reinterpret_cast<BYTE*>(&old), &size) ==
                     ERROR_SUCCESS;
    RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&logPixels), sizeof(logPixels));
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(exe) + L"\" --child " + runs;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
    }
    if (had)
        RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old), sizeof(old));
    else
        RegDeleteValueW(key, L"LogPixels");
    RegCloseKey(key);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc > 1 && std::wstring(argv[1]) == L"--child") return Child(argc > 2 ? std::max(1, _wtoi(argv[2])) : 5);
    const std::wstring runs = argc > 1 ? argv[1] : L"5";
    RunAt(96, runs);
    RunAt(144, runs);
    return 0;
}
