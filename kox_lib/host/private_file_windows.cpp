// The private-file rules in their Windows form: every directory below the
// trusted one and the file itself are opened without following a reparse
// point (symbolic link, junction, mount point) and must belong to the user;
// the directories stay open without delete sharing until the file is open,
// so that none of them can be renamed or replaced in between. What is made
// gets, and the file keeps, a protected ACL that lets only the user in.
#include "host/private_file.h"

#include "host/paths.h"

#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>

namespace kox::host {
namespace {

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The user's SID and a security descriptor whose DACL lets only that user
// in, inherited by what is made below a directory that has it.
class PrivateAccess {
  public:
    PrivateAccess() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        DWORD size = sizeof user_;
        bool got = GetTokenInformation(token, TokenUser, user_, size, &size);
        CloseHandle(token);
        if (!got) return;
        char *sid_text = nullptr;
        if (!ConvertSidToStringSidA(user(), &sid_text)) return;
        char sddl[256];
        int n = snprintf(sddl, sizeof sddl, "D:P(A;OICI;FA;;;%s)", sid_text);
        LocalFree(sid_text);
        if (n <= 0 || size_t(n) >= sizeof sddl) return;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1,
                                                                  &descriptor_, nullptr))
            descriptor_ = nullptr;
        attributes_ = {sizeof attributes_, descriptor_, FALSE};
    }
    ~PrivateAccess() {
        if (descriptor_) LocalFree(descriptor_);
    }
    PrivateAccess(const PrivateAccess &) = delete;
    PrivateAccess &operator=(const PrivateAccess &) = delete;

    bool ready() const { return descriptor_ != nullptr; }
    PSID user() const { return reinterpret_cast<const TOKEN_USER *>(user_)->User.Sid; }
    SECURITY_ATTRIBUTES *attributes() { return &attributes_; }
    PACL dacl() const {
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted);
        return present ? dacl : nullptr;
    }

  private:
    alignas(8) unsigned char user_[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE] = {};
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

bool owned_by(HANDLE h, PSID user) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, &sd) != ERROR_SUCCESS)
        return false;
    bool same = owner && EqualSid(owner, user);
    LocalFree(sd);
    return same;
}

// Accepts an opened component when it is ours, of the expected kind and no
// reparse point.
bool accept_own(HANDLE h, bool directory, PSID user) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return false;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return false;
    bool is_dir = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (is_dir != directory) return false;
    if (!directory && GetFileType(h) != FILE_TYPE_DISK) return false;
    return owned_by(h, user);
}

HANDLE open_directory(const char *path, PrivateAccess &access, bool create) {
    constexpr DWORD kShare = FILE_SHARE_READ | FILE_SHARE_WRITE; // no delete or rename
    constexpr DWORD kFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE h = CreateFileA(path, READ_CONTROL | FILE_READ_ATTRIBUTES, kShare, nullptr,
                           OPEN_EXISTING, kFlags, nullptr);
    if (h == INVALID_HANDLE_VALUE && create && GetLastError() == ERROR_FILE_NOT_FOUND &&
        (CreateDirectoryA(path, access.attributes()) || GetLastError() == ERROR_ALREADY_EXISTS))
        h = CreateFileA(path, READ_CONTROL | FILE_READ_ATTRIBUTES, kShare, nullptr, OPEN_EXISTING,
                        kFlags, nullptr);
    if (h != INVALID_HANDLE_VALUE && !accept_own(h, true, access.user())) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

// The directories held open during one opening.
class HeldDirectories {
  public:
    ~HeldDirectories() {
        for (size_t i = 0; i < count_; ++i) CloseHandle(held_[i]);
    }
    bool hold(HANDLE h) {
        if (h == INVALID_HANDLE_VALUE || count_ == kMost) {
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            return false;
        }
        held_[count_++] = h;
        return true;
    }

  private:
    static constexpr size_t kMost = kMaxPath / 2; // one per "x/" at most
    HANDLE held_[kMost];
    size_t count_ = 0;
};

HANDLE open_file(const char *path, PrivateAccess &access) {
    HANDLE h = CreateFileA(path, GENERIC_WRITE | READ_CONTROL | WRITE_DAC, FILE_SHARE_READ,
                           access.attributes(), OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return h;
    // A file that was there may have let others in: from now on only the user.
    if (!accept_own(h, false, access.user()) ||
        SetSecurityInfo(h, SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, access.dacl(), nullptr) != ERROR_SUCCESS) {
        CloseHandle(h);
        return INVALID_HANDLE_VALUE;
    }
    return h;
}

} // namespace

int open_private_file(const char *path, size_t trusted_len, bool create_dirs) {
    char text[kMaxPath];
    size_t len = strnlen(path, kMaxPath);
    if (len == 0 || len >= kMaxPath || trusted_len >= len) return -1;
    PrivateAccess access;
    if (!access.ready()) return -1;
    std::memcpy(text, path, len + 1);
    // The trusted directory, made with its parents when asked and missing.
    text[trusted_len] = '\0';
    if (trusted_len > 0 && !is_directory(text) &&
        !(create_dirs && create_directories(text, 0700)))
        return -1;
    std::memcpy(text, path, len + 1);
    HeldDirectories held;
    for (size_t i = trusted_len; i < len; ++i) {
        if (!is_separator(text[i]) || i == trusted_len || is_separator(text[i - 1])) continue;
        text[i] = '\0';
        bool ok = held.hold(open_directory(text, access, create_dirs));
        text[i] = path[i];
        if (!ok) return -1;
    }
    HANDLE h = open_file(text, access);
    if (h == INVALID_HANDLE_VALUE) return -1;
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_APPEND);
    if (fd < 0) CloseHandle(h);
    return fd;
}

} // namespace kox::host
