// File transfer to and from the reader's file store (model/file_store.h).
// Requests, numbers big-endian (codes and layouts in the command table):
//   File.OpenRead   n, n name bytes                -> nothing
//   File.OpenWrite  n, n name bytes                -> block size (2 bytes)
//   File.ReadBlock  toggle, wanted (2 bytes)       -> L (2 bytes), L bytes
//   File.WriteBlock toggle, L (2 bytes), L bytes   -> nothing
//   File.Close      keep (1 keeps a written file)  -> nothing
// A request of the wrong form is answered with the command's own failure:
// access error for the opens and the close, read or write failed for blocks.
#include "model/file_commands.h"

#include "model/codes.h"
#include "model/reader.h"

namespace kox::sim {
namespace {

Response answer(FileStore::Status status, std::vector<uint8_t> payload = {}) {
    return status == FileStore::Ok ? Response::ok(std::move(payload)) : Response::error(status);
}

std::optional<std::string> file_name(const Command &c) {
    Params p(c.params);
    auto n = p.u8();
    if (!n) return std::nullopt;
    auto name = p.take(*n);
    if (!name || !p.done()) return std::nullopt;
    return std::string(name->begin(), name->end());
}

Response open_read(Reader &r, const Command &c) {
    auto name = file_name(c);
    if (!name) return Response::error(FileStore::AccessError);
    return answer(r.state().files.open_read(*name));
}

Response open_write(Reader &r, const Command &c) {
    auto name = file_name(c);
    if (!name) return Response::error(FileStore::AccessError);
    FileStore &files = r.state().files;
    std::vector<uint8_t> block;
    put16(block, files.block_size);
    return answer(files.open_write(*name), std::move(block));
}

Response read_block(Reader &r, const Command &c) {
    Params p(c.params);
    auto toggle = p.u8();
    auto wanted = p.u16();
    if (!toggle || !wanted || !p.done()) return Response::error(FileStore::ReadFailed);
    auto result = r.state().files.read_block(*toggle, *wanted);
    std::vector<uint8_t> out;
    put16(out, uint16_t(result.data.size()));
    out.insert(out.end(), result.data.begin(), result.data.end());
    return answer(result.status, std::move(out));
}

Response write_block(Reader &r, const Command &c) {
    Params p(c.params);
    auto toggle = p.u8();
    auto len = p.u16();
    auto data = len ? p.take(*len) : std::nullopt;
    if (!toggle || !data || !p.done()) return Response::error(FileStore::WriteFailed);
    return answer(r.state().files.write_block(*toggle, *data));
}

Response close_file(Reader &r, const Command &c) {
    Params p(c.params);
    auto keep = p.u8();
    if (!keep || !p.done()) return Response::error(FileStore::AccessError);
    return answer(r.state().files.close(*keep));
}

} // namespace

void install_file_commands(HandlerTable &table) {
    table.add(row_named("File.OpenRead"), open_read);
    table.add(row_named("File.OpenWrite"), open_write);
    table.add(row_named("File.ReadBlock"), read_block);
    table.add(row_named("File.WriteBlock"), write_block);
    table.add(row_named("File.Close"), close_file);
}

} // namespace kox::sim
