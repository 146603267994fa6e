#include "IconLocation.h"

#include <windows.h>

#include <climits>
#include <cwctype>
#include <atomic>
#include <cstdint>
#include <unordered_map>

namespace shlext {

std::wstring StripQuotes(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text)
        if (c != L'"') out += c;
    return out;
}

namespace {

// strtol-style reading with base 10, with the range checked rather than clamped.
bool ParseIndex(const std::wstring& text, int& value) {
    size_t i = 0;
    while (i < text.size() && std::iswspace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    long long v = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i, ++digits) {
        v = v * 10 + (text[i] - L'0');
        if (v > static_cast<long long>(INT_MAX) + 1) return false;
    }
    if (digits == 0) return false;
    if (negative) v = -v;
    if (v < INT_MIN || v > INT_MAX) return false;
    value = static_cast<int>(v);
    return true;
}


// The lookups read the 64-bit view in both builds, as the program registers there.
constexpr REGSAM kQueryAccess = KEY_QUERY_VALUE | KEY_WOW64_64KEY;

}  // namespace

bool SplitDefaultIcon(const std::wstring& value, std::wstring& location, int& index) {
    size_t comma = value.rfind(L',');
    if (comma == std::wstring::npos) {
        location = StripQuotes(value);
        index = 0;
        return true;
    }
    int parsed = 0;
    if (!ParseIndex(value.substr(comma + 1), parsed)) return false;
    location = StripQuotes(value.substr(0, comma));
    index = parsed;
    return true;
}

std::wstring ExtensionOf(const std::wstring& path) {
    size_t dot = path.rfind(L'.');
    return dot == std::wstring::npos ? std::wstring() : path.substr(dot);
}

bool IconStreamExists(const std::wstring& path) {
    std::wstring stream = path + kIconStreamSuffix;
    HANDLE h = CreateFileW(stream.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

bool LookUpDefaultIcon(const std::wstring& extension, std::wstring& location, int& index) {
    if (extension.empty()) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, extension.c_str(), 0, kQueryAccess, &key) != ERROR_SUCCESS) return false;
    std::wstring typeName;
    if (!ReadRegistryText(key, nullptr, typeName)) typeName.clear();
    RegCloseKey(key);
    // Without a type name there is no type to look under.
    if (typeName.empty()) return false;

    std::wstring iconKey = typeName + L"\\DefaultIcon";
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, iconKey.c_str(), 0, kQueryAccess, &key) != ERROR_SUCCESS) return false;
    std::wstring value;
    bool read = ReadRegistryText(key, nullptr, value);
    RegCloseKey(key);
    if (!read) return false;
    return SplitDefaultIcon(value, location, index);
}

bool ReadRegistryText(HKEY key, const wchar_t* name, std::wstring& out) {
    DWORD bytes = 0;
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return false;
    std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
        ERROR_SUCCESS)
        return false;
    buffer.resize(size / sizeof(wchar_t));
    size_t end = buffer.find(L'\0');
    if (end != std::wstring::npos) buffer.resize(end);
    out = buffer;
    return true;
}

namespace {

// REG_NOTIFY_THREAD_AGNOSTIC (Windows 8 and later): the watch outlives the thread that set
// it up. Where it is refused, the watch ends with that thread, which signals the event:
// the answers are then only read again.
constexpr DWORD kThreadAgnostic = 0x10000000L;
constexpr DWORD kWatchFilter = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;
constexpr ULONGLONG kUnwatchedLifetimeMs = 2000;
constexpr size_t kMaxAnswers = 1024;

class DefaultIconCache {
public:
    DefaultIconCache() = default;
    DefaultIconCache(const DefaultIconCache&) = delete;
    DefaultIconCache& operator=(const DefaultIconCache&) = delete;
    ~DefaultIconCache() {
        for (Watch& w : watches_) {
            if (w.Key) RegCloseKey(w.Key);
            if (w.Changed) CloseHandle(w.Changed);
        }
    }

    bool Find(const std::wstring& extension, std::wstring& location, int& index) {
        if (extension.empty()) return false;
        std::wstring key = extension;
        for (wchar_t& c : key)
            if (c >= L'A' && c <= L'Z') c = wchar_t(c - L'A' + L'a');
        const ULONGLONG now = GetTickCount64();
        std::uint64_t generation = 0;
        const bool watched = Watched(now, generation);
        // A kept answer is copied straight out: the shell asks this for every unmarked file.
        AcquireSRWLockShared(&lock_);
        auto it = answers_.find(key);
        const bool fresh = it != answers_.end() && (watched || now - it->second.Read < kUnwatchedLifetimeMs);
        bool found = fresh && it->second.Found;
        if (found) {
            location = it->second.Location;
            index = it->second.Index;
        }
        ReleaseSRWLockShared(&lock_);
        if (fresh) return found;
        Answer answer;
        answer.Found = LookUpDefaultIcon(extension, answer.Location, answer.Index);
        answer.Read = now;
        found = answer.Found;
        if (found) {
            location = answer.Location;
            index = answer.Index;
        }
        AcquireSRWLockExclusive(&lock_);
        // Kept only when nothing changed since the watch was looked at: an answer read
        // before a change that another thread has already seen would outlive it.
        if (generation == generation_.load()) {
            if (answers_.size() >= kMaxAnswers) answers_.clear();
            answers_[key] = std::move(answer);
        }
        ReleaseSRWLockExclusive(&lock_);
        return found;
    }

private:
    struct Answer {
        bool Found = false;
        std::wstring Location;
        int Index = 0;
        ULONGLONG Read = 0;
    };
    struct Watch {
        HKEY Key = nullptr;
        HANDLE Changed = nullptr;
    };

    // True while both classes keys are watched and nothing changed since the answers
    // were read. A change drops every answer, counts a new generation and sets the watch
    // up again before anything is read anew, so no change between the two goes unseen.
    // Unwatched (the watch could not be set up), answers expire by age and the watch is
    // tried again every kUnwatchedLifetimeMs.
    bool Watched(ULONGLONG now, std::uint64_t& generation) {
        if (armed_.load(std::memory_order_acquire)) {
            const HANDLE events[2] = {watches_[0].Changed, watches_[1].Changed};
            generation = generation_.load();
            if (WaitForMultipleObjects(2, events, FALSE, 0) == WAIT_TIMEOUT) return true;
        } else if (now - lastArmed_.load() < kUnwatchedLifetimeMs) {
            generation = generation_.load();
            return false;
        }
        AcquireSRWLockExclusive(&lock_);
        answers_.clear();
        generation = ++generation_;
        bool ok = true;
        for (Watch& w : watches_) ok = Arm(w, &w == &watches_[0]) && ok;
        lastArmed_.store(now);
        armed_.store(ok, std::memory_order_release);
        ReleaseSRWLockExclusive(&lock_);
        return ok;
    }

    static bool Arm(Watch& w, bool machine) {
        if (!w.Changed) w.Changed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (!w.Key &&
            RegOpenKeyExW(machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, L"Software\\Classes", 0,
                          KEY_NOTIFY | (machine ? KEY_WOW64_64KEY : 0), &w.Key) != ERROR_SUCCESS)
            w.Key = nullptr;
        if (!w.Changed || !w.Key) return false;
        ResetEvent(w.Changed);
        if (RegNotifyChangeKeyValue(w.Key, TRUE, kWatchFilter | kThreadAgnostic, w.Changed, TRUE) == ERROR_SUCCESS)
            return true;
        return RegNotifyChangeKeyValue(w.Key, TRUE, kWatchFilter, w.Changed, TRUE) == ERROR_SUCCESS;
    }

    SRWLOCK lock_ = SRWLOCK_INIT;
    std::unordered_map<std::wstring, Answer> answers_;
    Watch watches_[2];
    std::atomic<bool> armed_{false};
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<ULONGLONG> lastArmed_{0};
};

}  // namespace

bool CachedDefaultIcon(const std::wstring& extension, std::wstring& location, int& index) {
    // Made on first use, destroyed when the DLL is unloaded (COM unloads it only while
    // no object of it is alive, so no call is in it then).
    static DefaultIconCache cache;
    return cache.Find(extension, location, index);
}

}  // namespace shlext
