// Benchmark of the icon handler: GetIconLocation calls per second for a marked file
// (one stream open) and an unmarked one (a failed stream open and the type's icon),
// against a bare CreateFile/CloseHandle loop on the same stream as the floor. Then a
// folder opened as Explorer opens it: N files (10,000 unless given), each asked once by a
// handler object of its own (made, loaded, asked, released), unmarked and marked, against
// opening and closing each marked file's stream once.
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

std::vector<std::wstring> MakeFolder(const std::wstring& folder, int count, bool marked) {
    CreateDirectoryW(folder.c_str(), nullptr);
    std::vector<std::wstring> files;
    for (int i = 0; i < count; ++i) {
        files.push_back(folder + L"\\doc" + std::to_wstring(i) + L".vtxbench");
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

    // The folder, best of three rounds each, the floor taking turns first.
    const std::vector<std::wstring> unmarkedFiles = MakeFolder(dir / L"unmarked", count, false);
    const std::vector<std::wstring> markedFiles = MakeFolder(dir / L"marked", count, true);
    double folderFloor = 1e30, unmarkedFolder = 1e30, markedFolder = 1e30;
    for (int round = 0; round < 3; ++round) {
        if (round % 2 == 0) folderFloor = std::min(folderFloor, OpenEachStream(markedFiles));
        unmarkedFolder = std::min(unmarkedFolder, AskEach(factory, unmarkedFiles));
        markedFolder = std::min(markedFolder, AskEach(factory, markedFiles));
        if (round % 2 == 1) folderFloor = std::min(folderFloor, OpenEachStream(markedFiles));
    }
    factory->Release();

    DeleteKeyTree(HKEY_CLASSES_ROOT, L".vtxbench", KEY_WOW64_64KEY);
    DeleteKeyTree(HKEY_CLASSES_ROOT, L"Vantrel.BenchType", KEY_WOW64_64KEY);

    std::printf("CreateFile/CloseHandle on the stream (floor): %10.0f calls/s\n", floor);
    std::printf("GetIconLocation, marked file:                 %10.0f calls/s  (%.2f x the floor's time)\n",
                markedRate, floor / markedRate);
    std::printf("GetIconLocation, unmarked file:               %10.0f calls/s  (%.2f x the floor's time)\n",
                plainRate, floor / plainRate);
    std::printf("A folder of %d files, each asked once by an object of its own:\n", count);
    std::printf("  each marked file's stream opened and closed (floor): %7.3f s\n", folderFloor);
    std::printf("  unmarked files: %7.3f s  (%.2f x the floor's time)\n", unmarkedFolder, unmarkedFolder / folderFloor);
    std::printf("  marked files:   %7.3f s  (%.2f x the floor's time)\n", markedFolder, markedFolder / folderFloor);
    CoUninitialize();
    return 0;
}
