// A reader model with cards in its field, served on a real pseudo-terminal,
// and a standard kox_lib stack opened on it: the card library's calls go
// over the same bytes as with a reader on a serial line.
#pragma once

#include "../sim/sim_thread.h"

#include "kox_card.h"
#include "kox_lib.h"
#include "model/iso14443_card.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

namespace kox_test {

using Bytes = std::vector<uint8_t>;

inline Bytes hex_bytes(const std::string &text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(uint8_t(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// The simulator, its cards and the stack; CardSim is the test fixture.
struct SimCards {
    SimThread sim;
    kox_protocol *stack = nullptr;

    kox::sim::Card &add_card(const std::string &id, const Bytes &snr, kox::sim::CardTech tech) {
        kox::sim::Card c;
        c.id = id;
        c.snr = snr;
        kox::sim::Iso14443Card iso;
        EXPECT_TRUE(kox::sim::make_iso14443_card(tech, snr, c.memory, iso));
        c.iso14443 = std::move(iso);
        return enter(std::move(c));
    }
    kox::sim::Card &add_label(const std::string &id, const Bytes &uid, uint16_t blocks = 64,
                              uint8_t block_size = 4) {
        kox::sim::Card c;
        c.id = id;
        c.snr = uid;
        c.type = 0x30;
        c.iso15693.emplace();
        c.iso15693->block_count = blocks;
        c.iso15693->block_size = block_size;
        c.memory.assign(c.iso15693->memory_size(), 0);
        return enter(std::move(c));
    }
    kox::sim::Card &enter(kox::sim::Card c) {
        std::string id = c.id;
        sim.reader.add_card(std::move(c));
        sim.reader.present(id, sim.reader.start_time());
        return *sim.reader.state().card(id);
    }
    kox::sim::Card &card(const std::string &id) { return *sim.reader.state().card(id); }

    void connect() {
        sim.start();
        stack = kox_create();
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(kox_set_io(stack, kox_create_rs232(sim.path().c_str(), 115200, 'N')), KOX_OK);
        ASSERT_EQ(kox_open(stack), KOX_OK);
    }
    void disconnect() {
        if (stack) kox_destroy(stack);
        stack = nullptr;
    }
    ~SimCards() { disconnect(); }
    std::vector<kox_card_info> scan() {
        std::vector<kox_card_info> cards(16);
        size_t n = 0;
        EXPECT_EQ(kox_card_scan(stack, cards.data(), cards.size(), &n), KOX_OK);
        cards.resize(n);
        return cards;
    }
    // The one card found, selected.
    kox_card_info only_card() {
        auto cards = scan();
        EXPECT_EQ(cards.size(), 1u);
        if (cards.empty()) return {};
        EXPECT_EQ(kox_card_select(stack, &cards[0]), KOX_OK);
        return cards[0];
    }

    // Once leave_after(n) was called, after n more commands of `write_code`
    // the commands `codes` answer status `no_tag` as if the card had left,
    // until back() (the card returns with what it holds then). Install
    // before connect().
    std::atomic<int> writes_left{-1};
    std::atomic<bool> gone{false};
    void leave_after(int writes) { writes_left = writes; }
    void install_leaving(uint16_t write_code, std::set<uint16_t> codes, uint8_t no_tag) {
        auto &table = sim.reader.handlers();
        codes.insert(write_code);
        for (uint16_t code : codes) {
            const auto *row = table.find(code);
            ASSERT_NE(row, nullptr);
            auto inner = row->handler;
            bool is_write = code == write_code;
            table.add(code, row->name,
                      [this, inner, is_write, no_tag](kox::sim::Reader &r,
                                                      const kox::sim::Command &c) {
                          if (is_write && !gone && writes_left >= 0 && writes_left-- == 0)
                              gone = true;
                          if (gone) return kox::sim::Response::error(no_tag);
                          return inner(r, c);
                      });
        }
    }
    void back() {
        writes_left = -1;
        gone = false;
    }
};

struct CardSim : ::testing::Test, SimCards {};

} // namespace kox_test
