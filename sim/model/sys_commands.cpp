// System commands: reader information, port, configuration store, field.
// A parameter block of the wrong form is answered Sys.ErrInvalidCfgBlock.
//
// Configuration data in bulk (Sys.CfgWriteTlvSector, Sys.CfgLoadBlock) is a
// run of entries: key (2 bytes), value id, length, value; a key 0xFFFF ends
// the run (erased-flash padding). A run is applied whole or not at all.
// Sys.SelectProtocol and Sys.CfgLoadBlock leave their byte in the store
// (cfg::DeviceKey), where Sys.CfgGetValue reads it back. Sys.ConfigPort
// chooses the output lines: Sys.SetPort drives only those, Sys.GetPort reads
// the others from the inputs.
#include "model/codes.h"
#include "model/handlers.h"
#include "model/iso15693_commands.h"
#include "model/reader.h"

#include <algorithm>

namespace kox::sim {
namespace {

Response bad_params() {
    return Response::error(st::SysErrInvalidCfgBlock);
}

Response get_buffer_size(Reader &r, const Command &) {
    const auto &b = r.state().buffer_sizes;
    std::vector<uint8_t> out;
    put16(out, b.max_send);
    put16(out, b.max_recv);
    put16(out, b.total);
    return Response::ok(std::move(out));
}

Response get_info(Reader &r, const Command &) {
    const auto &info = r.state().info;
    return Response::ok({info.begin(), info.end()});
}

Response get_boot_status(Reader &r, const Command &) {
    std::vector<uint8_t> out;
    put32(out, r.state().boot_status);
    return Response::ok(std::move(out));
}

Response get_port(Reader &r, const Command &) {
    const auto &s = r.state();
    std::vector<uint8_t> out;
    // Each bit comes from one of two sources. With outputs 0x00FF, port 0x1234 and inputs 0xAB00
    // the answer is 0xAB34. The cast is needed because ~ works on a promoted int.
    put16(out, uint16_t((s.port & s.port_outputs) | (s.port_inputs & ~s.port_outputs)));
    return Response::ok(std::move(out));
}

Response set_port(Reader &r, const Command &c) {
    Params p(c.params);
    auto port = p.u16();
    // Handlers that parse parameters follow this pattern: a missing field comes back empty, and
    // bytes left over are refused as well, before any state changes.
    if (!port || !p.done()) return bad_params();
    auto &s = r.state();
    // Input lines keep their stored bit instead of taking the requested one. With outputs 0x00FF
    // and port 0x1200, a request of 0xFFFF gives 0x12FF. The stored bit shows again once
    // Sys.ConfigPort turns the line into an output.
    s.port = uint16_t((s.port & ~s.port_outputs) | (*port & s.port_outputs));
    return Response::ok();
}

Response config_port(Reader &r, const Command &c) {
    Params p(c.params);
    // Declarators in one statement are initialised from left to right, so the mask is read first.
    auto mask = p.u16(), outputs = p.u16();
    if (!mask || !outputs || !p.done()) return bad_params();
    auto &s = r.state();
    // Only lines named in the mask change direction: outputs 0xFFFF with mask 0x000F and value
    // 0x0005 become 0xFFF5.
    s.port_outputs = uint16_t((s.port_outputs & ~*mask) | (*outputs & *mask));
    return Response::ok();
}

// The field goes off for a while: cards are deselected, labels forget.
void field_off(Reader &r) {
    // Only the selection goes; the list of cards in the field is left as it is, so they can be
    // selected again.
    r.state().selected.reset();
    iso15693_field_reset(r.state());
}

Response hf_reset(Reader &r, const Command &c) {
    Params p(c.params);
    auto off_ms = p.u8();
    if (!off_ms || !p.done()) return bad_params();
    field_off(r);
    Response out = Response::ok();
    // The state changes at once and the off time is only reported as the answer's duration, at
    // most 255 ms because it arrives in one byte.
    out.duration = Millis(*off_ms);
    return out;
}

// Has the same effect on the cards as Sys.HFReset, but takes no parameters and reports no
// duration.
Response power_down(Reader &r, const Command &c) {
    if (!c.params.empty()) return bad_params();
    field_off(r);
    return Response::ok();
}

Response select_protocol(Reader &r, const Command &c) {
    Params p(c.params);
    auto protocol = p.u8();
    if (!protocol || !p.done()) return bad_params();
    if (!r.state().config.set(cfg::DeviceKey, cfg::HostProtocolId, {*protocol}))
        return Response::error(st::SysErrCfgFull);
    return Response::ok();
}

// Applies a run of configuration entries to `store`, whole or not at all.
uint8_t apply_entries(ConfigStore &store, std::span<const uint8_t> run) {
    // All entries go into a copy, so each early return below leaves `store` untouched.
    ConfigStore next = store;
    Params p(run);
    while (!p.done()) {
        auto key = p.u16();
        // Tested before the id and length are read, since the end mark may stand alone at the end
        // of the run. Whatever follows it is ignored. A key cut short is empty, doesn't equal
        // 0xFFFF and fails the check below.
        if (key == 0xFFFF) break;
        auto id = p.u8();
        auto n = p.u8();
        if (!key || !id || !n || *n > ConfigStore::MaxValue) return st::SysErrInvalidCfgBlock;
        // An entry takes 4 bytes plus its value, so one with a 2-byte value uses 6. A length that
        // runs past the end spoils the whole run, including entries already read.
        auto value = p.take(*n);
        if (!value) return st::SysErrInvalidCfgBlock;
        if (!next.set(*key, *id, {value->begin(), value->end()})) return st::SysErrCfgFull;
    }
    store = std::move(next);
    return st::Ok;
}

Response cfg_write_tlv_sector(Reader &r, const Command &c) {
    // An empty block is an error, but one that starts with the end mark succeeds and changes
    // nothing.
    if (c.params.empty()) return bad_params();
    uint8_t status = apply_entries(r.state().config, c.params);
    return status == st::Ok ? Response::ok() : Response::error(status);
}

Response cfg_load_block(Reader &r, const Command &c) {
    Params p(c.params);
    auto block = p.u8(), n = p.u8();
    if (!block || !n) return bad_params();
    // The length byte must match exactly: too few bytes fail here, extra ones in the check on the
    // next line.
    auto data = p.take(*n);
    if (!data || !p.done()) return bad_params();
    // apply_entries() protects only its own run. The block number is one more write that can fail
    // for lack of space, so both go into this copy and are committed together at the end.
    ConfigStore next = r.state().config;
    uint8_t status = apply_entries(next, *data);
    if (status == st::Ok && !next.set(cfg::DeviceKey, cfg::LoadedBlockId, {*block}))
        status = st::SysErrCfgFull;
    if (status != st::Ok) return Response::error(status);
    r.state().config = std::move(next);
    return Response::ok();
}

// Parameters are ignored. When the command arrives through Sec.Tunnel, the secure session is reset
// while tunnel() is still waiting for this answer, which it then protects with the key it kept.
Response reset(Reader &r, const Command &) {
    r.reset();
    return Response::ok();
}

Response cfg_get_value(Reader &r, const Command &c) {
    Params p(c.params);
    auto key = p.u16();
    auto id = p.u8();
    if (!key || !id || !p.done()) return bad_params();
    // Points into the store, so it has to be copied out before anything changes the configuration.
    const auto *value = r.state().config.get(*key, *id);
    if (!value) return Response::error(st::SysErrCfgNotFound);
    // The braces make a vector with one element, the length byte. The write commands here cap
    // values at 128 bytes, so the length fits.
    std::vector<uint8_t> out{uint8_t(value->size())};
    out.insert(out.end(), value->begin(), value->end());
    return Response::ok(std::move(out));
}

Response cfg_set_value(Reader &r, const Command &c) {
    Params p(c.params);
    auto key = p.u16();
    auto id = p.u8();
    auto n = p.u8();
    // The length is checked before the value is taken, so a value over the limit is reported as a
    // bad block and not as a full store.
    if (!key || !id || !n || *n > ConfigStore::MaxValue) return bad_params();
    auto value = p.take(*n);
    if (!value || !p.done()) return bad_params();
    if (!r.state().config.set(*key, *id, {value->begin(), value->end()}))
        return Response::error(st::SysErrCfgFull);
    return Response::ok();
}

Response cfg_del_values(Reader &r, const Command &c) {
    Params p(c.params);
    auto key = p.u16();
    auto id = p.u8();
    if (!key || !id || !p.done()) return bad_params();
    // Wildcard ids and keys are passed on as they are, and erase() interprets them. Deleting the
    // same value twice gives an error the second time.
    if (!r.state().config.erase(*key, *id)) return Response::error(st::SysErrCfgNotFound);
    return Response::ok();
}

// Lists carry a count byte: at most 255 entries are reported.
Response cfg_get_key_list(Reader &r, const Command &) {
    auto keys = r.state().config.keys();
    // Cut before the count is written, so that both agree: 300 keys give a count of 255 and 511
    // bytes in all. An empty store is a valid answer with count 0.
    if (keys.size() > 0xFF) keys.resize(0xFF);
    std::vector<uint8_t> out{uint8_t(keys.size())};
    for (uint16_t key : keys) put16(out, key);
    return Response::ok(std::move(out));
}

Response cfg_get_value_list(Reader &r, const Command &c) {
    Params p(c.params);
    auto key = p.u16();
    if (!key || !p.done()) return bad_params();
    auto ids = r.state().config.value_ids(*key);
    // Unlike the key list, an empty result is an error here: the key has no values.
    if (ids.empty()) return Response::error(st::SysErrCfgNotFound);
    // Ids are single bytes, so this cuts only when all 256 are in use, and then drops one.
    if (ids.size() > 0xFF) ids.resize(0xFF);
    std::vector<uint8_t> out{uint8_t(ids.size())};
    out.insert(out.end(), ids.begin(), ids.end());
    return Response::ok(std::move(out));
}

} // namespace

// The handlers keep no state of their own and reach everything through the Reader they are given.
// A new command needs its handler above and a line here under its table name.
void install_sys_commands(HandlerTable &table) {
    table.add(row_named("Sys.GetBufferSize"), get_buffer_size);
    table.add(row_named("Sys.Reset"), reset);
    table.add(row_named("Sys.GetInfo"), get_info);
    table.add(row_named("Sys.GetBootStatus"), get_boot_status);
    table.add(row_named("Sys.GetPort"), get_port);
    table.add(row_named("Sys.SetPort"), set_port);
    table.add(row_named("Sys.CfgGetValue"), cfg_get_value);
    table.add(row_named("Sys.CfgSetValue"), cfg_set_value);
    table.add(row_named("Sys.CfgDelValues"), cfg_del_values);
    table.add(row_named("Sys.CfgGetKeyList"), cfg_get_key_list);
    table.add(row_named("Sys.CfgGetValueList"), cfg_get_value_list);
    table.add(row_named("Sys.HFReset"), hf_reset);
    table.add(row_named("Sys.CfgWriteTlvSector"), cfg_write_tlv_sector);
    table.add(row_named("Sys.ConfigPort"), config_port);
    table.add(row_named("Sys.PowerDown"), power_down);
    table.add(row_named("Sys.SelectProtocol"), select_protocol);
    table.add(row_named("Sys.CfgLoadBlock"), cfg_load_block);
}

} // namespace kox::sim
