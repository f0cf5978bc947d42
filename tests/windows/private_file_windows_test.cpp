// The private-file rules in their Windows form (the traffic log's files).
#include "host/private_file.h"
#include "support/temp_dir.h"
#include "wine_check.h"

#include <windows.h>

#include <aclapi.h>
#include <io.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// The DACL of `path`: protected, and how many entries it has.
struct Dacl {
    bool is_protected = false;
    DWORD entries = 0;
};

Dacl dacl_of(const std::string &path) {
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    Dacl result;
    if (GetNamedSecurityInfoA(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &acl, nullptr, &sd) != ERROR_SUCCESS)
        return result;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(sd, &control, &revision);
    result.is_protected = (control & SE_DACL_PROTECTED) != 0;
    ACL_SIZE_INFORMATION size{};
    if (acl && GetAclInformation(acl, &size, sizeof size, AclSizeInformation))
        result.entries = size.AceCount;
    LocalFree(sd);
    return result;
}

void append(int fd, const char *text) {
    ASSERT_EQ(_write(fd, text, unsigned(strlen(text))), int(strlen(text)));
}

TEST(WindowsPrivateFile, MakesDirectoriesAndAFileOnlyTheUserMayOpen) {
    kox_test::TempDir dir;
    std::string path = dir.path() + "/logs/day/RS232-COM1.html";
    int fd = kox::host::open_private_file(path.c_str(), dir.path().size() + 1, true);
    ASSERT_GE(fd, 0);
    append(fd, "line 1\n");
    _close(fd);
    // Opened again, it appends.
    fd = kox::host::open_private_file(path.c_str(), dir.path().size() + 1, false);
    ASSERT_GE(fd, 0);
    append(fd, "line 2\n");
    _close(fd);
    EXPECT_EQ(kox_test::read_file(path), "line 1\nline 2\n") << "appended, no CR added";
}

// wine keeps Unix modes, not ACLs: it reports an ACL of its own making.
TEST(WindowsPrivateFile, WhatItMakesHasAProtectedAclForTheUserAlone) {
    KOX_REAL_WINDOWS_ONLY("wine maps ACLs to Unix modes");
    kox_test::TempDir dir;
    std::string path = dir.path() + "/logs/day/RS232-COM1.html";
    int fd = kox::host::open_private_file(path.c_str(), dir.path().size() + 1, true);
    ASSERT_GE(fd, 0);
    _close(fd);
    for (const std::string &made : {path, dir.path() + "/logs", dir.path() + "/logs/day"}) {
        SCOPED_TRACE(made);
        Dacl d = dacl_of(made);
        EXPECT_TRUE(d.is_protected);
        EXPECT_EQ(d.entries, 1u);
    }
}

TEST(WindowsPrivateFile, MissingDirectoriesAreMadeOnlyWhenAsked) {
    kox_test::TempDir dir;
    std::string path = dir.path() + "/missing/file.html";
    EXPECT_LT(kox::host::open_private_file(path.c_str(), dir.path().size() + 1, false), 0);
    EXPECT_EQ(GetFileAttributesA((dir.path() + "/missing").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(WindowsPrivateFile, RefusesADirectoryInPlaceOfTheFile) {
    kox_test::TempDir dir;
    std::string target = dir.path() + "\\elsewhere";
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    EXPECT_LT(kox::host::open_private_file(target.c_str(), dir.path().size() + 1, false), 0);
}

TEST(WindowsPrivateFile, RefusesALinkedDirectory) {
    KOX_REAL_WINDOWS_ONLY("wine shows no reparse point for a symbolic link");
    kox_test::TempDir dir;
    std::string target = dir.path() + "\\elsewhere";
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    std::string link = dir.path() + "\\linked";
    if (!CreateSymbolicLinkA(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY))
        GTEST_SKIP() << "no symbolic links here (error " << GetLastError() << ")";
    std::string through_link = link + "\\file.html";
    EXPECT_LT(kox::host::open_private_file(through_link.c_str(), dir.path().size() + 1, true), 0);
    EXPECT_EQ(GetFileAttributesA((target + "\\file.html").c_str()), INVALID_FILE_ATTRIBUTES);
}

} // namespace
