// System commands: reader information, port, configuration store.
// A parameter block of the wrong form is answered Sys.ErrInvalidCfgBlock.
#include "model/codes.h"
#include "model/handlers.h"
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
    std::vector<uint8_t> out;
    put16(out, r.state().port);
    return Response::ok(std::move(out));
}

Response set_port(Reader &r, const Command &c) {
    Params p(c.params);
    auto port = p.u16();
    if (!port || !p.done()) return bad_params();
    r.state().port = *port;
    return Response::ok();
}

Response reset(Reader &r, const Command &) {
    r.reset();
    return Response::ok();
}

Response cfg_get_value(Reader &r, const Command &c) {
    Params p(c.params);
    auto key = p.u16();
    auto id = p.u8();
    if (!key || !id || !p.done()) return bad_params();
    const auto *value = r.state().config.get(*key, *id);
    if (!value) return Response::error(st::SysErrCfgNotFound);
    std::vector<uint8_t> out{uint8_t(value->size())};
    out.insert(out.end(), value->begin(), value->end());
    return Response::ok(std::move(out));
}

Response cfg_set_value(Reader &r, const Command &c) {
    Params p(c.params);
    auto key = p.u16();
    auto id = p.u8();
    auto n = p.u8();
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
    if (!r.state().config.erase(*key, *id)) return Response::error(st::SysErrCfgNotFound);
    return Response::ok();
}

// Lists carry a count byte: at most 255 entries are reported.
Response cfg_get_key_list(Reader &r, const Command &) {
    auto keys = r.state().config.keys();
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
    if (ids.empty()) return Response::error(st::SysErrCfgNotFound);
    if (ids.size() > 0xFF) ids.resize(0xFF);
    std::vector<uint8_t> out{uint8_t(ids.size())};
    out.insert(out.end(), ids.begin(), ids.end());
    return Response::ok(std::move(out));
}

} // namespace

void install_sys_commands(HandlerTable &table) {
    table.add(cmd::SysGetBufferSize, "Sys.GetBufferSize", get_buffer_size);
    table.add(cmd::SysReset, "Sys.Reset", reset);
    table.add(cmd::SysGetInfo, "Sys.GetInfo", get_info);
    table.add(cmd::SysGetBootStatus, "Sys.GetBootStatus", get_boot_status);
    table.add(cmd::SysGetPort, "Sys.GetPort", get_port);
    table.add(cmd::SysSetPort, "Sys.SetPort", set_port);
    table.add(cmd::SysCfgGetValue, "Sys.CfgGetValue", cfg_get_value);
    table.add(cmd::SysCfgSetValue, "Sys.CfgSetValue", cfg_set_value);
    table.add(cmd::SysCfgDelValues, "Sys.CfgDelValues", cfg_del_values);
    table.add(cmd::SysCfgGetKeyList, "Sys.CfgGetKeyList", cfg_get_key_list);
    table.add(cmd::SysCfgGetValueList, "Sys.CfgGetValueList", cfg_get_value_list);
}

} // namespace kox::sim
