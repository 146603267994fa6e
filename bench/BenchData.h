// The benchmarks' data under the Win32 layer: Vantrel's core started on an AppData of its
// own, so the journal, records and settings a run writes stay out of the user's.
#pragma once

#include <string>

#include "app/common/FileHelpers.h"
#include "app/engine/VantrelClass.h"

namespace vantrel::bench {

// Makes <temp>\<name> (emptied first when fresh), points %AppData% at its "appdata" folder,
// starts the core there and returns the folder.
inline std::wstring StartCoreInTempFolder(const std::wstring& name, bool fresh = false) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    const std::wstring root = std::wstring(temp) + name;
    if (fresh) DeleteFolderTree(root);
    ForceFolder(root + L"\\appdata");
    SetEnvironmentVariableW(L"AppData", (root + L"\\appdata").c_str());
    TVantrel::InitCore();
    return root;
}

}  // namespace vantrel::bench
