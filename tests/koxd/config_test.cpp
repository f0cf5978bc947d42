// The configuration file: what a good one gives, and what a bad one is told.
#include <gtest/gtest.h>

#include "config.h"
#include "koxd_fixture.h"

namespace {

const char kMinimal[] = "[gateway]\nsite = \"hq\"\nid = \"gw1\"\n";

// Writes the text as koxd.toml in a fresh directory and loads it from there. On failure the result
// is empty and the reason is in error. The file's name is fixed because some expected messages
// begin with it.
std::optional<koxd::Config> load(const std::string &text, std::string &error) {
    kox_test::TempDir dir;
    return koxd::load_config(koxd_test::write_file(dir.file("koxd.toml"), text), error);
}

TEST(KoxdConfig, AMinimalFileGetsTheDefaults) {
    std::string error;
    auto c = load(std::string(kMinimal) + "[[reader]]\nname = \"door-1\"\nport = \"/dev/ttyUSB0\"\n"
                                          "[[reader]]\nname = \"lobby\"\nusb = \"12345678\"\n",
                  error);
    ASSERT_TRUE(c) << error;
    EXPECT_EQ(c->gateway.prefix, "kox");
    EXPECT_EQ(c->gateway.spool, "/var/lib/koxd/spool");
    EXPECT_EQ(c->broker.host, "localhost");
    // No port is configured here, so the effective one comes out as 1883.
    EXPECT_EQ(c->broker.effective_port(), 1883);
    ASSERT_EQ(c->readers.size(), 2u);
    EXPECT_EQ(c->readers[0].baud, 115200u);
    EXPECT_EQ(c->readers[1].usb, 12345678);
    EXPECT_EQ(c->readers[1].connection(), "usb:12345678");
    // The default allow-list: Sys.GetInfo and the VHL commands that read.
    EXPECT_EQ(c->allowed_commands.size(), koxd::default_allowed_commands().size());
    // A binary search gives a true answer only on an ascending list, so both lookups rely on
    // allowed_commands being sorted.
    EXPECT_TRUE(std::binary_search(c->allowed_commands.begin(), c->allowed_commands.end(), 0x0004));
    EXPECT_FALSE(std::binary_search(c->allowed_commands.begin(), c->allowed_commands.end(), 0x0103));
}

TEST(KoxdConfig, MistakesAreNamedWithTheirLine) {
    struct Case {
        std::string text, error;
    };
    const Case cases[] = {
        {"", "the [gateway] table is missing"},
        {"[gateway]\nsite = \"hq\"\n", "[gateway] needs id"},
        {"[gateway]\nsite = \"h/q\"\nid = \"g\"\n", "may hold only letters"},
        {std::string(kMinimal) + "spool_limt = 5\n", "koxd.toml:4:14: unknown key 'spool_limt' in [gateway]"},
        {std::string(kMinimal) + "spool = \"relative\"\n", "spool must be an absolute"},
        {std::string(kMinimal) + "poll_interval = 1\n", "poll_interval must be between 10"},
        {std::string(kMinimal) + "[broker]\nport = \"1883\"\n", "port must be a whole number"},
        {std::string(kMinimal) + "[broker]\npassword_file = \"/p\"\n", "password_file needs username"},
        {std::string(kMinimal) + "[broker]\ncert_file = \"/c\"\n", "cert_file and key_file go together"},
        {std::string(kMinimal) + "[broker]\nprotocol = \"4\"\n", "protocol is"},
        {std::string(kMinimal) + "[[reader]]\nname = \"a\"\n", "needs either port"},
        {std::string(kMinimal) + "[[reader]]\nname = \"a\"\nport = \"/dev/x\"\nusb = 5\n", "needs either port"},
        {std::string(kMinimal) + "[[reader]]\nname = \"a\"\nusb = 5\nbaud = 9600\n", "apply to serial readers"},
        {std::string(kMinimal) + "[[reader]]\nname = \"a\"\nport = \"/x\"\nlevel = 1\n", "key_file and level"},
        {std::string(kMinimal) + "[[reader]]\nname = \"a\"\nport = \"/x\"\n[[reader]]\nname = \"a\"\nport = \"/y\"\n",
         "two readers are named 'a'"},
        {std::string(kMinimal) + "[commands]\nallow = [\"Sys.GetInfo\", \"Sys.Nothing\"]\n",
         "unknown command 'Sys.Nothing'"},
        {"[gateway\n", "koxd.toml:1:"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(load(c.text, error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\ngave: " << error;
    }
}

// Names match with their exact case, while the hex prefix may be 0x or 0X. Codes have 16 bits, so
// 0x10000, one above 0xFFFF, gives no value, just as bad digits do.
TEST(KoxdConfig, CommandsAreNamedOrGivenByCode) {
    EXPECT_EQ(koxd::command_code_of("VHL.Read"), 0x0102);
    EXPECT_EQ(koxd::command_code_of("0x0102"), 0x0102);
    EXPECT_EQ(koxd::command_code_of("0X1"), 0x0001);
    EXPECT_FALSE(koxd::command_code_of("0x10000"));
    EXPECT_FALSE(koxd::command_code_of("0xZZ"));
    EXPECT_FALSE(koxd::command_code_of("vhl.read"));
}

} // namespace
