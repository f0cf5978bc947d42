// The Python package mirrors the head of kox_protocol with ctypes
// (python/kox/_lib.py: the slots as a block of bytes, then send_frm,
// recv_frm and recv_time). Its numbers must be those of the C records.
#include "kox_frame.h"
#include "kox_protocol.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string python_binding() {
    std::ifstream in(KOX_PYTHON_LIB_PY);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PythonLayout, TheCtypesHeadOfAProtocolObjectMatchesTheCRecord) {
    // A plain search: std::regex draws a false warning from GCC 12 under
    // the sanitizers.
    const std::string text = python_binding();
    const std::string slots = "\"_slots\", ctypes.c_uint8 * ";
    const size_t at = text.find(slots);
    ASSERT_NE(at, std::string::npos) << "python/kox/_lib.py no longer names the slots' bytes";
    EXPECT_EQ(std::stoul(text.substr(at + slots.size())), offsetof(kox_protocol, send_frm));
    // The fields ctypes lays out after them follow each other as in C.
    EXPECT_EQ(offsetof(kox_protocol, recv_frm), offsetof(kox_protocol, send_frm) + sizeof(kox_frame));
    EXPECT_EQ(offsetof(kox_protocol, recv_time), offsetof(kox_protocol, recv_frm) + sizeof(kox_frame));
    EXPECT_EQ(offsetof(kox_frame, len), sizeof(void *));
    EXPECT_EQ(offsetof(kox_frame, capacity), sizeof(void *) + 4);
    EXPECT_EQ(sizeof(kox_frame), sizeof(void *) + 8);
}

} // namespace
