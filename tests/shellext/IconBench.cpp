// Benchmark of the icon handler: GetIconLocation calls per second for a marked file
// (one stream open) and an unmarked one (a failed stream open and the type's icon),
// against a bare CreateFile/CloseHandle loop on the same stream as the floor. Then a
// folder opened as Explorer opens it: N files (10,000 unless given), each asked once by a
// handler object of its own (made, loaded, asked, released), unmarked and marked, against
// opening and closing each marked file's stream once; in one folder, and in folders of 100
// (under Wine a name that is not there is looked for through its whole folder, which in a
// folder of 10,000 files costs milliseconds per look-up, whoever looks).
// Not a test: run it under Wine with scripts/wine-run.sh [N].
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Guids.h"
#include "ShlExtTestSupport.h"

using namespace shlexttest;

namespace {

IExtractIconW* Handler(IClassFactory* factory, const std::wstring& file) {
    IPersistFile* pf = nullptr;
    if (FAILED(factory->CreateInstance(nullptr, IID_IPersistFile, reinterpret_cast<void**>(&pf)))) return nullptr;
    pf->Load(file.c_str(), STGM_READ);
    IExtractIconW* ex = nullptr;
    pf->QueryInterface(IID_IExtractIconW, reinterpret_cast<void**>(&ex));
    pf->Release();
    return ex;
}

// Seconds for one shell request per file: a new handler object, Load, GetIconLocation,
// Release.
double AskEach(IClassFactory* factory, const std::vector<std::wstring>& files) {
    wchar_t buffer[MAX_PATH];
    int index = 0;
    UINT flags = 0;
    LARGE_INTEGER freq, start, end;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    for (const std::wstring& file : files) {
        IExtractIconW* ex = Handler(factory, file);
        if (!ex) continue;
        ex->GetIconLocation(GIL_FORSHELL, buffer, MAX_PATH, &index, &flags);
        ex->Release();
    }
    QueryPerformanceCounter(&end);
    return double(end.QuadPart - start.QuadPart) / double(freq.QuadPart);
}

double OpenEachStream(const std::vector<std::wstring>& files) {
    LARGE_INTEGER freq, start, end;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&start);
    for (const std::wstring& file : files) {
        HANDLE h = CreateFileW((file + L":vantrelicon").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    QueryPerformanceCounter(&end);
    return double(end.QuadPart - start.QuadPart) / double(freq.QuadPart);
}

// Count files in one folder, or in folders of `per` files each.
std::vector<std::wstring> MakeFolder(const std::wstring& folder, int count, bool marked, int per) {
    CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<std::wstring> files;
    for (int i = 0; i < count; ++i) {
        const std::wstring sub = per ? folder + L"\\" + std::to_wstring(i / per) : folder;
        if (per && i % per == 0) CreateDirectoryW(sub.c_str(), nullptr);
        files.push_back(sub + L"\\doc" + std::to_wstring(i) + L".vtxbench");
        WriteBytes(files.back(), "x");
        if (marked) WriteBytes(files.back() + L":vantrelicon", "icon");
    }
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IClassFactory* factory = StagedClassFactory(shlext::CLSID_SimpleShlExt);
    if (!factory) return 1;

    TempDir dir;
    const std::wstring marked = dir / L"marked.vtxbench", plain = dir / L"plain.vtxbench";
    WriteBytes(marked, "x");
    WriteBytes(marked + L":vantrelicon", "icon");
    WriteBytes(plain, "x");
    SetRegString(HKEY_CLASSES_ROOT, L".vtxbench", nullptr, L"Vantrel.BenchType", KEY_WOW64_64KEY);
    SetRegString(HKEY_CLASSES_ROOT, L"Vantrel.BenchType\\DefaultIcon", nullptr, L"C:\\types\\bench.dll,2",
                 KEY_WOW64_64KEY);

    const std::wstring stream = marked + L":vantrelicon";
    double floor = CallsPerSecond([&] {
        HANDLE h = CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    });
    wchar_t buffer[MAX_PATH];
    int index = 0;
    UINT flags = 0;
    IExtractIconW* m = Handler(factory, marked);
    IExtractIconW* p = Handler(factory, plain);
    double markedRate = CallsPerSecond([&] { m->GetIconLocation(GIL_FORSHELL, buffer, MAX_PATH, &index, &flags); });
    double plainRate = CallsPerSecond([&] { p->GetIconLocation(GIL_FORSHELL, buffer, MAX_PATH, &index, &flags); });
    m->Release();
    p->Release();

    // The folder, then the same number of files in folders of 100; best of three rounds
    // each, the floor taking turns first.
    struct Layout {
        const char* name;
        int per;
        double floor = 1e30, unmarked = 1e30, marked = 1e30;
    } layouts[] = {{"in one folder", 0}, {"in folders of 100", 100}};
    for (Layout& layout : layouts) {
        const std::wstring base = dir / (L"layout" + std::to_wstring(layout.per));
        const std::vector<std::wstring> unmarkedFiles = MakeFolder(base + L"u", count, false, layout.per);
        const std::vector<std::wstring> markedFiles = MakeFolder(base + L"m", count, true, layout.per);
        for (int round = 0; round < 3; ++round) {
            if (round % 2 == 0) layout.floor = std::min(layout.floor, OpenEachStream(markedFiles));
            layout.unmarked = std::min(layout.unmarked, AskEach(factory, unmarkedFiles));
            layout.marked = std::min(layout.marked, AskEach(factory, markedFiles));
            if (round % 2 == 1) layout.floor = std::min(layout.floor, OpenEachStream(markedFiles));
        }
    }
    factory->Release();

    DeleteKeyTree(HKEY_CLASSES_ROOT, L".vtxbench", KEY_WOW64_64KEY);
    DeleteKeyTree(HKEY_CLASSES_ROOT, L"Vantrel.BenchType", KEY_WOW64_64KEY);

    std::printf("CreateFile/CloseHandle on the stream (floor): %10.0f calls/s\n", floor);
    std::printf("GetIconLocation, marked file:                 %10.0f calls/s  (%.2f x the floor's time)\n",
                markedRate, floor / markedRate);
    std::printf("GetIconLocation, unmarked file:               %10.0f calls/s  (%.2f x the floor's time)\n",
                plainRate, floor / plainRate);
    for (const Layout& l : layouts) {
        std::printf("%d files %s, each asked once by an object of its own:\n", count, l.name);
        std::printf("  each marked file's stream opened and closed (floor): %7.3f s\n", l.floor);
        std::printf("  unmarked files: %7.3f s  (%.2f x the floor's time)\n", l.unmarked, l.unmarked / l.floor);
        std::printf("  marked files:   %7.3f s  (%.2f x the floor's time)\n", l.marked, l.marked / l.floor);
    }
    CoUninitialize();
    return 0;
}
