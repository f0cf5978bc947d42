// Command requests as they come from the broker, good and bad.
#include <gtest/gtest.h>

#include "command_request.h"

namespace {

TEST(KoxdCommandRequest, MembersAreReadAndOthersIgnored) {
    std::string error;
    auto r = koxd::parse_command_request(
        R"( {"other": {"a": [1, 2.5e3, true, null, "x\"y"]}, "command": "VHL.Read",
             "params": "00aBff", "timeout": 250, "id": "req-\u00e97"} )",
        error);
    ASSERT_TRUE(r) << error;
    EXPECT_EQ(r->command, "VHL.Read");
    EXPECT_EQ(r->params, (std::vector<uint8_t>{0x00, 0xAB, 0xFF}));
    EXPECT_EQ(r->timeout_ms, 250u);
    EXPECT_EQ(r->id_json, R"("req-\u00e97")");
    r = koxd::parse_command_request(R"({"command":"Sys.GetInfo","id":42})", error);
    ASSERT_TRUE(r) << error;
    EXPECT_TRUE(r->params.empty());
    EXPECT_EQ(r->timeout_ms, 1000u);
    EXPECT_EQ(r->id_json, "42");
}

TEST(KoxdCommandRequest, BadRequestsAreToldWhatIsWrong) {
    struct Case {
        std::string payload, error;
    };
    const Case cases[] = {
        {"", "must be a JSON object"},
        {"[]", "must be a JSON object"},
        {"{}", "names no command"},
        {R"({"command": ""})", "names no command"},
        {R"({"command": 5})", "a text in double quotes was expected"},
        {R"({"command": "A", "params": "ABC"})", "params must be hex digits"},
        {R"({"command": "A", "params": "zz"})", "params must be hex digits"},
        {R"({"command": "A", "timeout": 0})", "timeout must be milliseconds"},
        {R"({"command": "A", "timeout": 1.5})", "timeout must be milliseconds"},
        {R"({"command": "A", "timeout": 99999999999999999999})", "timeout must be milliseconds"},
        {R"({"command": "A", "id": {"x": 1}})", "id must be a text or a number"},
        {R"({"command": "A"} x)", "text after the request object"},
        {R"({"command": "A")", "',' or '}' was expected"},
        {R"({"command": "A\q"})", "unknown escape"},
        {"{\"command\": \"A\n\"}", "control character"},
        {R"({"command": "A", "x": )" + std::string(40, '[') + std::string(40, ']') + "}", "nested too deeply"},
        {"{\"command\": \"" + std::string(koxd::kCommandRequestMax, 'A') + "\"}", "longer than"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(koxd::parse_command_request(c.payload, error)) << c.payload.substr(0, 80);
        EXPECT_NE(error.find(c.error), std::string::npos)
            << c.payload.substr(0, 80) << "\ngave: " << error;
    }
}

} // namespace
