// A legacy application's conversation with ISO 15693 labels, the VHL layer
// and the system commands, the same over every kind of session. The reader
// it talks to holds the labels and the card of kLabelArgs (kox-sim options)
// or of add_story_cards (a model in this process).
#pragma once

#include "kox_driver.h"

#include "model/reader.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace kox_drv_test {

inline const uint8_t kUidA[8] = {0xE0, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x01};
inline const uint8_t kUidB[8] = {0xE0, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02};
inline const uint8_t kUidM[8] = {0xE0, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x03};
// The same sixteen bytes as the hex text in kLabelEnv. The two must change together, or the
// authentication in expect_myd_label passes over one kind of session and fails over the other.
inline const uint8_t kMydKey[16] = {0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C,
                                    0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C, 0x3C};

// These options and add_story_cards describe one scene twice, and the same expectations run
// against both, so a change to one needs the same change in the other. Label m names no AFI here;
// add_story_cards gives it 0x00.
inline const std::vector<std::string> kLabelArgs = {
    "--label",
    "a=E004010000000001,dsfid=0x11,afi=0x07,ic=0x5A,data=00010203040506070809",
    "--label",
    "b=E004010000000002,afi=0x08,ic=0x5A,data=00010203040506070809",
    "--label",
    "m=E004010000000003,ic=0x5A,data=00010203040506070809,myd-key=KOX_SIM_MYD_KEY",
    "--card",
    "c=04112233445566,type=iso14443-4a",
    "--present",
    "a@0",
    "--present",
    "b@0",
    "--present",
    "m@0",
    "--present",
    "c@0",
    "--inventory-max",
    "2",
    "--port-inputs",
    "0x0F00"};

// kox-sim reads the my-d key of label m from its environment.
inline const kox_test::ChildProcess::Env kLabelEnv = {
    {"KOX_SIM_MYD_KEY", "3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C3C"}};

inline void add_story_cards(kox::sim::Reader &reader) {
    auto label = [&](const char *id, const uint8_t *uid, uint8_t afi, uint8_t dsfid) {
        kox::sim::Card c;
        c.id = id;
        c.snr.assign(uid, uid + 8);
        c.type = 0x30;
        c.iso15693.emplace();
        c.iso15693->afi = afi;
        c.iso15693->dsfid = dsfid;
        c.iso15693->ic_ref = 0x5A;
        // The size comes from the label's own settings, so iso15693 has to be filled in first. Ten
        // counting bytes, then zeros, give block 1 as 04 05 06 07 and block 2 as 08 09 00 00,
        // which the later reads count on.
        c.memory.assign(c.iso15693->memory_size(), 0);
        for (uint8_t i = 0; i < 10; ++i) c.memory[i] = i;
        return c;
    };
    reader.add_card(label("a", kUidA, 0x07, 0x11));
    reader.add_card(label("b", kUidB, 0x08, 0x00));
    auto m = label("m", kUidM, 0x00, 0x00);
    m.iso15693->myd_key.emplace();
    std::memcpy(m.iso15693->myd_key->data(), kMydKey, 16);
    reader.add_card(m);
    kox::sim::Card c;
    c.id = "c";
    c.snr = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    kox::sim::Iso14443Card iso;
    ASSERT_TRUE(
        kox::sim::make_iso14443_card(kox::sim::CardTech::Iso14443_4A, c.snr, c.memory, iso));
    c.iso14443 = iso;
    reader.add_card(c);
    for (const char *id : {"a", "b", "m", "c"}) reader.present(id, reader.start_time());
    reader.state().iso15693.inventory_max = 2;
    reader.state().port_inputs = 0x0F00;
}

// Has to run before expect_label_memory, which overwrites the AFI 0x07 and the DSFID 0x11 of label
// a and locks both.
inline void expect_labels_listed(int h) {
    iso15693_SetParam_request param;
    iso15693_init_SetParam_request(&param);
    param.param_bit3 = 1;
    ASSERT_EQ(iso15693_set_param(h, &param, nullptr), KOX_DRV_OK);
    iso15693_SetParam_request back = {};
    ASSERT_EQ(iso15693_get_param(h, &back, nullptr), KOX_DRV_OK);
    // Only bit 3 was set by hand; the others come from the init function. A sum of three with bit
    // 0 clear means that bits 3, 2 and 1 all came back set.
    EXPECT_EQ(back.param_bit3 + back.param_bit2 + back.param_bit1 + back.param_bit0, 3);
    EXPECT_EQ(back.param_bit0, 0);
    iso15693_GetUIDList_request req;
    iso15693_init_GetUIDList_request(&req);
    iso15693_UID_entry list[8];
    uint8_t more = 9;
    uint32_t count = 0;
    ASSERT_EQ(iso15693_get_uid_list(h, &req, &more, &count, list, 8, nullptr), KOX_DRV_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(more, 1) << "three labels, two per answer";
    EXPECT_EQ(std::memcmp(list[0].uid, kUidA, 8), 0);
    // Of the AFIs 0x07, 0x08 and 0x00 only that of label a matches, so one entry comes back and
    // nothing is left over. with_dsfid asks for the DSFID checked below.
    req.use_afi = 1;
    req.afi = 0x07;
    req.with_dsfid = 1;
    ASSERT_EQ(iso15693_get_uid_list(h, &req, &more, &count, list, 8, nullptr), KOX_DRV_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(more, 0);
    EXPECT_EQ(list[0].dsfid, 0x11);
}

// Mode 1 with a UID addresses the commands that follow to label a alone, and expect_label_frames
// still relies on it. The locks are not undone, so the story can run once per set of labels.
inline void expect_label_memory(int h) {
    uint32_t dev = 0;
    ASSERT_EQ(iso15693_set_mode(h, 1, kUidA, &dev), KOX_DRV_OK);
    iso15693_SystemInformation info;
    uint8_t flags = 9, size = 0;
    ASSERT_EQ(iso15693_get_system_information(h, &info, &flags, &dev), KOX_DRV_OK);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(info.block_count, 64);
    EXPECT_EQ(info.block_size, 4);
    EXPECT_EQ(info.ic_ref, 0x5A);
    EXPECT_EQ(std::memcmp(info.uid, kUidA, 8), 0);

    uint8_t data[12], sec[3];
    // The count argument is one less than the number of blocks: 0 and 2 read blocks 0 to 2, which
    // fills the twelve bytes of data and the three of sec. Byte 9 is the second byte of block 2.
    ASSERT_EQ(iso15693_read_block(h, 0, 2, 1, &flags, &size, data, sec, 4, &dev), KOX_DRV_OK);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(data[9], 9);
    const uint8_t fresh[8] = {0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4};
    // Writes blocks 4 and 5 but locks only block 5, so that the security bytes read back differ: 0
    // for block 4, 1 for block 5. The write has to come first, since a locked block refuses it.
    ASSERT_EQ(iso15693_write_block(h, 4, 1, 4, fresh, &flags, &dev), KOX_DRV_OK);
    ASSERT_EQ(iso15693_lock_block(h, 5, &flags, &dev), KOX_DRV_OK);
    ASSERT_EQ(iso15693_read_block(h, 4, 1, 1, &flags, &size, data, sec, 4, &dev), KOX_DRV_OK);
    EXPECT_EQ(std::memcmp(data, fresh, 8), 0);
    EXPECT_EQ(sec[0], 0);
    EXPECT_EQ(sec[1], 1);
    uint8_t status[2];
    ASSERT_EQ(iso15693_get_security_status(h, 4, 1, status, &flags, &dev), KOX_DRV_OK);
    EXPECT_EQ(status[1], 1);
    EXPECT_EQ(iso15693_write_block(h, 5, 0, 4, fresh, &flags, &dev), KOX_DRV_READER_STATUS);
    EXPECT_EQ(dev, 0x2024u) << "a locked block";

    ASSERT_EQ(iso15693_write_afi(h, 0x33, &flags, &dev), KOX_DRV_OK);
    ASSERT_EQ(iso15693_lock_afi(h, &flags, &dev), KOX_DRV_OK);
    EXPECT_EQ(iso15693_write_afi(h, 0x34, &flags, &dev), KOX_DRV_READER_STATUS);
    ASSERT_EQ(iso15693_write_dsfid(h, 0x44, &flags, &dev), KOX_DRV_OK);
    ASSERT_EQ(iso15693_lock_dsfid(h, &flags, &dev), KOX_DRV_OK);
    ASSERT_EQ(iso15693_get_system_information(h, &info, &flags, &dev), KOX_DRV_OK);
    EXPECT_EQ(info.afi, 0x33);
    EXPECT_EQ(info.dsfid, 0x44);
}

// Sets no mode of its own: the custom command reaches label a through the mode 1 left by
// expect_label_memory. The transparent frame carries the UID itself.
inline void expect_label_frames(int h) {
    uint32_t dev = 0, len = 0;
    uint8_t flags = 9, resp[32];
    iso15693_CustomCmd_settings c;
    iso15693_init_CustomCmd_settings(&c);
    c.param0 = 0xA0;
    const uint8_t ping[2] = {0x70, 0x71};
    ASSERT_EQ(iso15693_custom_command(h, &c, 2, ping, &len, resp, 32, &flags, &dev), KOX_DRV_OK);
    ASSERT_EQ(len, 3u);
    EXPECT_EQ(resp[0], 0x5A);
    EXPECT_EQ(resp[2], 0x71);

    // Read single block 1 of label a, addressed (UID least significant first).
    uint8_t frame[11] = {0x22, 0x20};
    // UID byte 7, 0x01, lands in frame[2] and UID byte 0, 0xE0, in frame[9]; the block number
    // follows at index 10, which makes eleven bytes.
    for (int i = 0; i < 8; ++i) frame[2 + i] = kUidA[7 - i];
    frame[10] = 1;
    iso15693_TransparentCmd_settings t;
    iso15693_init_TransparentCmd_settings(&t);
    flags = 9;
    ASSERT_EQ(iso15693_transparent_cmd(h, &t, 11, frame, &len, resp, 32, &flags, &dev), KOX_DRV_OK);
    EXPECT_EQ(flags, 0);
    // One flags byte and the four bytes of block 1. That block still starts with 4, because
    // expect_label_memory wrote only blocks 4 and 5.
    ASSERT_EQ(len, 5u);
    EXPECT_EQ(resp[0], 0x00);
    EXPECT_EQ(resp[1], 4);
}

inline void expect_quiet_and_ready(int h) {
    uint32_t dev = 0, count = 0;
    uint8_t flags = 0, more = 9;
    ASSERT_EQ(iso15693_set_mode(h, 1, kUidA, &dev), KOX_DRV_OK);
    // Silences label a, the one addressed. The inventory then finds b and m, which fit in one
    // answer of two, so more is 0 and b comes first.
    ASSERT_EQ(iso15693_stay_quiet(h, &dev), KOX_DRV_OK);
    iso15693_GetUIDList_request req;
    iso15693_init_GetUIDList_request(&req);
    iso15693_UID_entry list[4];
    ASSERT_EQ(iso15693_get_uid_list(h, &req, &more, &count, list, 4, &dev), KOX_DRV_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(more, 0);
    EXPECT_EQ(std::memcmp(list[0].uid, kUidB, 8), 0);
    ASSERT_EQ(iso15693_reset_to_ready(h, &flags, &dev), KOX_DRV_OK);
    ASSERT_EQ(iso15693_get_uid_list(h, &req, &more, &count, list, 4, &dev), KOX_DRV_OK);
    EXPECT_EQ(more, 1);
    ASSERT_EQ(iso15693_set_mode(h, 2, kUidB, &dev), KOX_DRV_OK); // select b
    iso15693_SystemInformation info;
    ASSERT_EQ(iso15693_get_system_information(h, &info, &flags, &dev), KOX_DRV_OK);
    EXPECT_EQ(std::memcmp(info.uid, kUidB, 8), 0);
    // Without an address the three labels answer the same request and their answers collide. This
    // mode stays set, so the next part begins by choosing its own label.
    ASSERT_EQ(iso15693_set_mode(h, 0, nullptr, &dev), KOX_DRV_OK);
    EXPECT_EQ(iso15693_get_system_information(h, &info, &flags, &dev), KOX_DRV_READER_STATUS);
    EXPECT_EQ(dev, 0x2002u) << "three labels answer at once";
}

// The first read comes before the authentication and must be refused; the same read settings
// succeed once the key was accepted.
inline void expect_myd_label(int h) {
    uint32_t dev = 0, len = 0;
    uint8_t flags = 9, data[KOX_DRV_MYD_READ_MAX];
    ASSERT_EQ(iso15693_set_mode(h, 1, kUidM, &dev), KOX_DRV_OK);
    iso15693_MydRead_settings rd;
    iso15693_init_MydRead_settings(&rd);
    rd.address = 4;
    EXPECT_EQ(iso15693_myd_read(h, &rd, &len, data, &flags, &dev), KOX_DRV_READER_STATUS);
    iso15693_MydAuthenticate_settings auth;
    iso15693_init_MydAuthenticate_settings(&auth);
    auth.with_key = 1;
    std::memcpy(auth.key, kMydKey, 16);
    ASSERT_EQ(iso15693_myd_authenticate(h, &auth, &flags, &dev), KOX_DRV_OK);
    iso15693_MydWrite_request wr;
    iso15693_init_MydWrite_request(&wr);
    wr.address = 4;
    wr.data[0] = 0xD1;
    wr.data[1] = 0xD2;
    ASSERT_EQ(iso15693_myd_write(h, &wr, &flags, &dev), KOX_DRV_OK);
    ASSERT_EQ(iso15693_myd_read(h, &rd, &len, data, &flags, &dev), KOX_DRV_OK);
    ASSERT_EQ(len, 8u);
    EXPECT_EQ(data[0], 0xD1);
    EXPECT_EQ(data[1], 0xD2);
    // The read starts at memory byte 4, which held 04 05 06 07. The write replaced the first two
    // bytes, and the 6 at index 2 shows that it left the third alone.
    EXPECT_EQ(data[2], 6);
}

inline void expect_vhl(int h) {
    uint32_t dev = 0;
    uint8_t answer = 0, snr[16], len = 0, data[8];
    ASSERT_EQ(vhl_select(h, 0x0010, 0, 0, &answer, &dev), KOX_DRV_OK);
    EXPECT_EQ(answer, 0x30);
    ASSERT_EQ(vhl_get_snr(h, snr, &len, &dev), KOX_DRV_OK);
    ASSERT_EQ(len, 8);
    EXPECT_EQ(std::memcmp(snr, kUidA, 8), 0);
    ASSERT_EQ(vhl_is_selected(h, &dev), KOX_DRV_OK);
    vhl_setup_iso15693 blocks;
    vhl_init_setup_iso15693(&blocks);
    // first and second are the first and last block, so the setup opens a window of eight bytes
    // over blocks 2 and 3, and offset 0 is byte 8 of the label. Writing two bytes at offset 6 ends
    // at 8 and fits; reading four from there would end at 10 and is refused.
    blocks.first = 2;
    blocks.second = 3;
    ASSERT_EQ(vhl_setup(h, KOX_DRV_VHL_SETUP_ISO15693, &blocks, &dev), KOX_DRV_OK);
    ASSERT_EQ(vhl_read(h, 0, 0, 2, data, &dev), KOX_DRV_OK);
    EXPECT_EQ(data[0], 8) << "the setup moved the read to block 2";
    const uint8_t fresh[2] = {0xEE, 0xEF};
    ASSERT_EQ(vhl_write(h, 0, 6, 2, fresh, &dev), KOX_DRV_OK);
    ASSERT_EQ(vhl_read(h, 0, 6, 2, data, &dev), KOX_DRV_OK);
    EXPECT_EQ(data[1], 0xEF);
    EXPECT_EQ(vhl_read(h, 0, 6, 4, data, &dev), KOX_DRV_READER_STATUS);
    EXPECT_EQ(dev, 0x0106u) << "past the last block of the setup";
    uint8_t atr[KOX_DRV_VHL_ATR_SIZE];
    ASSERT_EQ(vhl_get_atr(h, &len, atr, &dev), KOX_DRV_OK);
    EXPECT_EQ(atr[0], 0x3B);

    ASSERT_EQ(vhl_select(h, 0x0001, 0, 0, &answer, &dev), KOX_DRV_OK);
    const uint8_t select_app[] = {0x00, 0xA4, 0x04, 0x00, 0x05, 0xF0, 0x4B, 0x4F, 0x58, 0x01};
    uint8_t resp[64];
    uint16_t resp_len = 0;
    ASSERT_EQ(vhl_exchange_apdu(h, 0, sizeof select_app, select_app, &resp_len, resp, 64, &dev),
              KOX_DRV_OK);
    ASSERT_EQ(resp_len, 2);
    EXPECT_EQ(resp[0], 0x90);
    EXPECT_EQ(resp[1], 0x00);
    vhl_setup_mifare_classic mifare;
    vhl_init_setup_mifare_classic(&mifare);
    EXPECT_EQ(vhl_setup(h, KOX_DRV_VHL_SETUP_MIFARE_CLASSIC, &mifare, &dev), KOX_DRV_OK);
    vhl_setup_legic_prime legic;
    vhl_init_setup_legic_prime(&legic);
    EXPECT_EQ(vhl_setup(h, KOX_DRV_VHL_SETUP_LEGIC_PRIME, &legic, &dev), KOX_DRV_OK);
    const uint8_t payload[] = {0x40, 0x01, 0x02, 0xAB, 0xCD};
    vhl_setup_raw raw;
    vhl_init_setup_raw(&raw);
    raw.length = sizeof payload;
    raw.data = payload;
    EXPECT_EQ(vhl_setup(h, 0x40, &raw, &dev), KOX_DRV_OK);
    const uint8_t key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(vhl_setup_mifare(h, 2, key, &dev), KOX_DRV_OK);
    EXPECT_EQ(vhl_setup_legic(h, 0, key, &dev), KOX_DRV_OK);
}

// Comes last in the story because it drops the card selection and then powers down and resets the
// reader.
inline void expect_system(int h) {
    uint32_t dev = 0, len = 0, boot = 1;
    uint16_t port = 0, s1 = 0, s2 = 0, s3 = 0;
    ASSERT_EQ(syscmd_get_buffer_size(h, &s1, &s2, &s3, &dev), KOX_DRV_OK);
    EXPECT_EQ(s1, 0x0400);
    EXPECT_EQ(syscmd_auto_setup(h, &dev), KOX_DRV_OK);
    char info[KOX_DRV_SYS_INFO_SIZE];
    ASSERT_EQ(syscmd_get_info(h, info, &dev), KOX_DRV_OK);
    EXPECT_EQ(std::memcmp(info, "KOX-SIM", 7), 0);
    ASSERT_EQ(syscmd_get_boot_status(h, &boot, &dev), KOX_DRV_OK);
    EXPECT_EQ(boot, 0u);

    ASSERT_EQ(syscmd_config_port(h, 0xFF00, 0x0000, &dev), KOX_DRV_OK); // high byte: inputs
    // Only the low byte is output, so 0x34 of 0x1234 takes effect. The high byte is read from the
    // inputs, 0x0F of the configured 0x0F00, which gives 0x0F34.
    ASSERT_EQ(syscmd_set_port(h, 0x1234, &dev), KOX_DRV_OK);
    ASSERT_EQ(syscmd_get_port(h, &port, &dev), KOX_DRV_OK);
    EXPECT_EQ(port, 0x0F34);

    const uint8_t value[] = {0xAA, 0xBB};
    uint8_t buf[32];
    ASSERT_EQ(syscmd_cfg_set_value(h, 0x0102, 0x03, value, 2, &dev), KOX_DRV_OK);
    ASSERT_EQ(syscmd_cfg_get_value(h, 0x0102, 0x03, buf, &len, 16, &dev), KOX_DRV_OK);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(buf[1], 0xBB);
    // Key 0x0500, value number 0x01, length 1, then the byte 0x42, as the read below confirms. The
    // two 0xFF bytes at the end add no entry to the key list.
    const uint8_t sector[] = {0x05, 0x00, 0x01, 0x01, 0x42, 0xFF, 0xFF};
    ASSERT_EQ(syscmd_cfg_write_tlv_sector(h, sector, sizeof sector, &dev), KOX_DRV_OK);
    ASSERT_EQ(syscmd_cfg_get_value(h, 0x0500, 0x01, buf, &len, 16, &dev), KOX_DRV_OK);
    EXPECT_EQ(buf[0], 0x42);
    const uint8_t block[] = {0x06, 0x00, 0x02, 0x01, 0x43};
    ASSERT_EQ(syscmd_cfg_load_block(h, 0x09, block, sizeof block, &dev), KOX_DRV_OK);
    ASSERT_EQ(syscmd_cfg_get_value(h, 0x0600, 0x02, buf, &len, 16, &dev), KOX_DRV_OK);
    EXPECT_EQ(buf[0], 0x43);
    ASSERT_EQ(syscmd_set_protocol(h, 0x03, &dev), KOX_DRV_OK);
    ASSERT_EQ(syscmd_cfg_get_value(h, 0x0001, 0x01, buf, &len, 16, &dev), KOX_DRV_OK);
    EXPECT_EQ(buf[0], 0x03) << "the protocol is kept in the store";

    uint8_t keys[2 * 8];
    uint32_t count = 0;
    ASSERT_EQ(syscmd_cfg_get_key_list(h, keys, &count, 8, &dev), KOX_DRV_OK);
    EXPECT_EQ(count, 4u); // 0x0001, 0x0102, 0x0500, 0x0600
    ASSERT_EQ(syscmd_cfg_get_value_list(h, 0x0001, buf, &count, 8, &dev), KOX_DRV_OK);
    EXPECT_EQ(count, 2u); // protocol and loaded block
    // 0xFF in place of a value number removes the values of the key, so value 0x03 is gone and
    // reading it gives status 0x0003.
    ASSERT_EQ(syscmd_cfg_del_values(h, 0x0102, 0xFF, &dev), KOX_DRV_OK);
    EXPECT_EQ(syscmd_cfg_get_value(h, 0x0102, 0x03, buf, &len, 16, &dev), KOX_DRV_READER_STATUS);
    EXPECT_EQ(dev, 0x0003u);

    ASSERT_EQ(syscmd_hf_reset(h, 20, &dev), KOX_DRV_OK);
    EXPECT_EQ(vhl_is_selected(h, &dev), KOX_DRV_READER_STATUS) << "the field went off";
    ASSERT_EQ(syscmd_power_down(h, &dev), KOX_DRV_OK);
    ASSERT_EQ(syscmd_reset(h, &dev), KOX_DRV_OK);
}

// The whole conversation, in an order in which each part finds the state
// the one before left.
inline void expect_legacy_label_application(int h) {
    // A failed ASSERT leaves only the part it is in; the next parts still run and may fail because
    // of it, so the first failure is the one to look at.
    expect_labels_listed(h);
    expect_label_memory(h);
    expect_label_frames(h);
    expect_quiet_and_ready(h);
    expect_myd_label(h);
    expect_vhl(h);
    expect_system(h);
}

} // namespace kox_drv_test
