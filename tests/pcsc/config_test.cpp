// The handler's configuration file and key files, as real files.
#include "handler_config.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kox::ifd;

namespace {

// The mode is set with chmod after the write, so the umask cannot narrow it: 0666 and 0644 arrive
// exactly as asked, which the permission tests depend on. A name used twice in one directory is
// truncated and rewritten.
std::string write_file(const kox_test::TempDir &dir, const char *name, const std::string &text,
                       mode_t mode) {
    std::string path = dir.file(name);
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and the
    // file closed before anyone reads it.
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
    return path;
}

} // namespace

TEST(HandlerConfig, DeviceSectionsOverrideTheDefaults) {
    kox_test::TempDir dir;
    std::string path = write_file(dir, "ifdkox.conf",
                                  "# defaults\n"
                                  "secure_level 1\n"
                                  "key_file /etc/kox/all.key\n"
                                  "device /dev/ttyUSB1:57600\n"
                                  "secure_level 3\n"
                                  "mac_only yes\n"
                                  "log /var/log/kox-ifd\n"
                                  "device usb:42\n"
                                  "secure_level 0\n",
                                  0600);
    ConfigResult all = load_reader_settings(path, "/dev/ttyUSB0");
    ASSERT_EQ(all.status, ConfigStatus::Ok) << all.problem;
    EXPECT_EQ(all.settings.secure_level, 1);
    EXPECT_EQ(all.settings.key_file, "/etc/kox/all.key");
    EXPECT_EQ(all.settings.secure_flags, 0u);
    EXPECT_EQ(all.settings.log_dir, "") << "no traffic log unless one is asked for";

    // The second device argument picks the section: its level 3 replaces the default 1, while
    // key_file, which the section does not set, is still the one given before the first device
    // line.
    ConfigResult one = load_reader_settings(path, "/dev/ttyUSB1:57600");
    EXPECT_EQ(one.settings.secure_level, 3);
    EXPECT_EQ(one.settings.key_file, "/etc/kox/all.key");
    EXPECT_EQ(one.settings.secure_flags, 1u);
    EXPECT_EQ(one.settings.log_dir, "/var/log/kox-ifd");

    // A level of 0 written in a section must win over the default 1, so zero cannot be treated as
    // "not set".
    EXPECT_EQ(load_reader_settings(path, "usb:42").settings.secure_level, 0);
}

TEST(HandlerConfig, MissingUnsafeAndMalformedFilesAreTold) {
    kox_test::TempDir dir;
    EXPECT_EQ(load_reader_settings(dir.file("none"), "x").status, ConfigStatus::Missing);
    // A missing file still yields usable settings, with the secure level at 0.
    EXPECT_EQ(load_reader_settings(dir.file("none"), "x").settings.secure_level, 0);
    // The text itself is valid, so only the mode 0666 can lead to the refusal.
    std::string open_to_all = write_file(dir, "a.conf", "secure_level 1\n", 0666);
    EXPECT_EQ(load_reader_settings(open_to_all, "x").status, ConfigStatus::Unsafe);
    // One fault each: a level out of range, an unknown word, a missing value, a value too many,
    // neither yes nor no, and a log directory that is not an absolute path. The problem text must
    // name the line.
    for (const char *text : {"secure_level 9\n", "colour blue\n", "secure_level\n",
                             "key_file a b\n", "mac_only maybe\n", "log kox-logs\n"}) {
        std::string bad = write_file(dir, "b.conf", text, 0600);
        ConfigResult r = load_reader_settings(bad, "x");
        EXPECT_EQ(r.status, ConfigStatus::Malformed) << text;
        EXPECT_NE(r.problem.find("line 1"), std::string::npos) << r.problem;
    }
    std::string link = dir.file("link.conf");
    ASSERT_EQ(symlink(open_to_all.c_str(), link.c_str()), 0);
    EXPECT_EQ(load_reader_settings(link, "x").status, ConfigStatus::Unsafe);
}

TEST(KeyFile, IsReadOnlyFromAPrivateRegularFile) {
    kox_test::TempDir dir;
    std::string problem;
    // The 32 hex digits make 16 bytes and the trailing newline is tolerated; the checks of bytes 0
    // and 15 cover both ends.
    std::string good = write_file(dir, "good.key", "00112233445566778899aabbccddeeff\n", 0600);
    auto key = read_key_file(good, problem);
    ASSERT_TRUE(key) << problem;
    EXPECT_EQ((*key)[0], 0x00);
    EXPECT_EQ((*key)[15], 0xFF);

    // The digits are those of the good key, so the mode 0644 alone causes the refusal, and the
    // message has to tell the user the remedy.
    std::string readable = write_file(dir, "open.key", "00112233445566778899aabbccddeeff", 0644);
    EXPECT_FALSE(read_key_file(readable, problem));
    EXPECT_NE(problem.find("chmod 600"), std::string::npos) << problem;

    // Two bytes, 17 bytes, and the right 32 characters with two that are not hex digits.
    for (const char *text :
         {"0011", "00112233445566778899aabbccddeeff00", "zz112233445566778899aabbccddeeff"}) {
        std::string bad = write_file(dir, "bad.key", text, 0600);
        EXPECT_FALSE(read_key_file(bad, problem)) << text;
    }

    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. Its mode
    // is 0600, so the file type has to be the reason for refusal.
    std::string fifo = dir.file("fifo.key");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(read_key_file(fifo, problem)); // refused at once, does not block
    // The target is the key accepted above, so it is the link itself that is refused.
    std::string link = dir.file("link.key");
    ASSERT_EQ(symlink(good.c_str(), link.c_str()), 0);
    EXPECT_FALSE(read_key_file(link, problem));
    EXPECT_FALSE(read_key_file(dir.file("missing.key"), problem));
}
