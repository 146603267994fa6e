#include "app/CmdParams.h"

#include "app/common/TextConv.h"
#include "app/common/TextFormat.h"
#include "app/engine/MarkingRecords.h"
#include "app/engine/VantrelClass.h"
#include "app/kvCommandLineUtils.h"
#include "imaging/Error.h"

#include <windows.h>

namespace vantrel {

namespace {

int ArgumentToInt(const std::wstring& text) {
    auto value = ParseInteger(text);
    if (!value) throw Error(WideToUtf8(InvalidIntegerMessage(text)));
    return *value;
}

// Ends the engine's progress however the operation ends, and writes the marking records
// of an operation that a failure ended.
struct ProgressGuard {
    ProgressGuard() { TVantrel::Core().Progress().Begin(-1); }
    ~ProgressGuard() {
        TVantrel::Core().Progress().Finish();
        FlushMarkingRecords();
    }
};

template <typename Operation>
void RunWithProgress(Operation operation) {
    ProgressGuard guard;
    operation();
}

}  // namespace

const wchar_t* UsageText() {
    return L"Vantrel.exe <switch> <list> [arguments]\r\n"
           L"\r\n"
           L"<list> is a text file with one full path per line.\r\n"
           L"\r\n"
           L"-oi <list> <library> <index>\tmark with marker <index> of the icon library\r\n"
           L"-ci <list> <colour>\ttint (red + green \u00D7 256 + blue \u00D7 65536)\r\n"
           L"-uo <list>\tremove the marker\r\n"
           L"-uc <list>\tremove the colour\r\n"
           L"-rd <list>\trestore the default icon\r\n"
           L"-mi <list>\topen the window on the list\r\n"
           L"-rv\tmake the shell reload its icons\r\n"
           L"\r\n"
           L"Added to any switch above:\r\n"
           L"-fo\talso work on the folders of the list (they are skipped without it)\r\n"
           L"-dd\tkeep the list file at exit\r\n"
           L"\r\n"
           L"-?\tshow this help\r\n"
           L"Without a switch the window opens on the last list.";
}

bool RunCommandLine() {
    TVantrel& core = TVantrel::Core();

    // "-ad" hands over to the offers check, which this program does not have: it ends
    // at once, without a window, and looks at no other switch.
    if (FindSwitch(L"-ad")) return true;

    if (FindSwitch(L"-?")) {
        MessageBoxW(nullptr, UsageText(), L"Vantrel", MB_OK | MB_ICONINFORMATION);
        return true;
    }

    core.KeepListFile = FindSwitch(L"-dd");
    core.WithFolders = FindSwitch(L"-fo");

    if (FindSwitch(L"-rd")) {
        RunWithProgress([&] {
            core.LoadFileList(ParamStr(2));
            core.RestoreDefault();
        });
        return true;
    }
    if (FindSwitch(L"-rv")) {
        core.RefreshShellIcons();
        return true;
    }
    if (FindSwitch(L"-mi")) {
        core.LoadFileList(ParamStr(2));
        return false;
    }
    if (FindSwitch(L"-oi")) {
        RunWithProgress([&] {
            core.LoadFileList(ParamStr(2));
            const int index = ArgumentToInt(ParamStr(4));
            core.ApplyOverlay(ParamStr(3), index);
        });
        return true;
    }
    if (FindSwitch(L"-uo")) {
        RunWithProgress([&] {
            core.LoadFileList(ParamStr(2));
            core.RemoveOverlay();
        });
        return true;
    }
    if (FindSwitch(L"-ci")) {
        RunWithProgress([&] {
            core.LoadFileList(ParamStr(2));
            core.ApplyColor(ArgumentToInt(ParamStr(3)));
        });
        return true;
    }
    if (FindSwitch(L"-uc")) {
        RunWithProgress([&] {
            core.LoadFileList(ParamStr(2));
            core.RemoveColor();
        });
        return true;
    }
    // The window's own list, which it saved with its folders.
    core.WithFolders = true;
    core.LoadFileList(core.SelectedFilesPath());
    return false;
}

}  // namespace vantrel
