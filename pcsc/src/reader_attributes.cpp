#include "reader_attributes.h"

#include <charconv>
#include <sstream>
#include <vector>

namespace kox::ifd {
namespace {

constexpr uint32_t kChannelSerial = 0x0001;
constexpr uint32_t kChannelUsb = 0x0020;

std::vector<std::string> words_of(std::span<const uint8_t> info) {
    std::string text(info.begin(), info.end());
    text = text.substr(0, text.find('\0'));
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// "4.02.00" -> 0x04020000; nullopt for anything else.
std::optional<uint32_t> version_of(const std::string &word) {
    unsigned parts[3] = {0, 0, 0};
    size_t count = 0;
    const char *at = word.data(), *end = word.data() + word.size();
    while (at < end && count < 3) {
        auto [next, ec] = std::from_chars(at, end, parts[count]);
        if (ec != std::errc() || next == at) return std::nullopt;
        ++count;
        at = next;
        if (at < end && *at++ != '.') return std::nullopt;
    }
    if (at != end || count < 2 || parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF)
        return std::nullopt;
    return parts[0] << 24 | parts[1] << 16 | parts[2];
}

// The number that ends `text` ("/dev/ttyS3" -> 3), 0 without one.
uint32_t trailing_number(const std::string &text) {
    size_t start = text.size();
    while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9') --start;
    uint32_t n = 0;
    std::from_chars(text.data() + start, text.data() + text.size(), n);
    return n;
}

} // namespace

ReaderAttributes attributes_from_info(std::span<const uint8_t> info) {
    ReaderAttributes a;
    std::vector<std::string> words = words_of(info);
    if (words.empty()) return a;
    a.model = words.front();
    size_t version_at = 0;
    for (size_t i = 1; i < words.size() && !a.version; ++i)
        if (std::optional<uint32_t> v = version_of(words[i])) a.version = *v, version_at = i;
    if (words.size() >= 3 && words.size() - 1 != version_at) a.serial = words.back();
    return a;
}

uint32_t channel_id_of(const DeviceName &name) {
    if (name.kind == DeviceName::Kind::Serial)
        return kChannelSerial << 16 | (trailing_number(name.path) & 0xFFFF);
    // /dev/bus/usb/BBB/DDD: bus and device address, as USB drivers give them.
    const size_t slash = name.path.rfind('/');
    uint32_t channel = 0;
    if (slash != std::string::npos && slash > 0) {
        uint32_t bus = trailing_number(name.path.substr(0, slash));
        uint32_t address = trailing_number(name.path);
        channel = (bus & 0xFF) << 8 | (address & 0xFF);
    }
    return kChannelUsb << 16 | channel;
}

} // namespace kox::ifd
