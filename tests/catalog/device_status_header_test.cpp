// The catalogue's device rows are written with the public header's constants,
// so the build already proves each row matches its constant. This checks the
// other direction: the header has no constant the catalogue lacks.
#include "kox_catalog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

namespace {

std::map<std::string, kox_errcode> header_constants() {
    std::ifstream header(KOX_DEVICE_STATUS_HEADER);
    EXPECT_TRUE(header.is_open()) << KOX_DEVICE_STATUS_HEADER;
    std::map<std::string, kox_errcode> constants;
    std::string line;
    while (std::getline(header, line)) {
        char name[128];
        unsigned value = 0;
        char suffix = 0;
        int end = 0;
        if (std::sscanf(line.c_str(), "#define %127s 0x%8X%c%n", name, &value, &suffix, &end) ==
                3 &&
            suffix == 'u' && size_t(end) == line.size())
            constants[name] = value;
        else if (line.starts_with("#define KOX_") &&
                 !line.starts_with("#define KOX_DEVICE_STATUS_H"))
            ADD_FAILURE() << "unexpected form: " << line;
    }
    return constants;
}

TEST(DeviceStatusHeader, EveryConstantIsACatalogueRowOfTheSameName) {
    auto constants = header_constants();
    EXPECT_EQ(constants.size(), 335u);
    for (const auto &[name, code] : constants) EXPECT_STREQ(kox_map_errcode(code), name.c_str());
}

} // namespace
