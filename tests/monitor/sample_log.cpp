// Writes a typical traffic log for the browser test and the screenshot:
// an article of a process that ended with an annotation block still open,
// then a session with nested, failed and closed blocks and every line kind.
// Usage: monitor_sample_log <log file>
//        monitor_sample_log --full-part <log file>: logs commands with the
//        size limit KOX_LOG_FILE_LIMIT_PAGE until the first part is full
//        (the largest page the limit gives), and prints its path.
#include "kox_lib.h"

#include "support/scripted_transport.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The device below the stack open_stack made last.
std::optional<kox_test::ScriptedTransport> g_device;

kox_protocol *open_stack(const char *log_file) {
    kox_protocol *stack = kox_create_composite();
    g_device.emplace(kox_test::ScriptedTransport::Delivery::Packet);
    g_device->set_identity("USB/HID", "00012345");
    if (kox_set_io(stack, g_device->release()) != KOX_OK || kox_set_monitor(stack, 1) != KOX_OK ||
        kox_set_log_path(stack, log_file) != KOX_OK || kox_open(stack) != KOX_OK) {
        fprintf(stderr, "cannot open the stack\n");
        _exit(1);
    }
    return stack;
}

void send(kox_protocol *stack, uint8_t mode, uint16_t code, uint32_t timeout,
          const uint8_t *params = nullptr, uint32_t len = 0) {
    kox_frame *f = &stack->send_frm;
    kox_frame_write_start(f);
    kox_frame_write_int8(f, mode);
    kox_frame_write_int16(f, code);
    kox_frame_write_int32(f, timeout);
    if (len) kox_frame_write(f, params, len);
    kox_send_frame(stack);
}

void recv(kox_protocol *stack, kox_errcode status, const uint8_t *data, uint32_t len,
          uint32_t timeout = KOX_TIMEOUT_INFINITE) {
    g_device->silence(3);
    g_device->reply(kox_test::Bytes(data, data + len), status);
    kox_recv_any_frame(stack, timeout);
}

const uint8_t kInfo[] = {'I', 'D', '-', 'k', 'o', 'x', '-', '4', '.', '0', '2', 0x00, 0x17};
const uint8_t kKey[] = {0x00, 0x01, 0x02};
const uint8_t kValue[] = {0x02, 0xCA, 0xFE};
const uint8_t kCard[] = {0x04, 0x11, 0x22, 0x33, 0x44};

// A process that dies inside an annotation block leaves it without caption.
void unfinished_article(const char *log_file) {
    pid_t child = fork();
    if (child == 0) {
        kox_protocol *stack = open_stack(log_file);
        kox_annotation_start(stack);
        send(stack, 0, 0x0004, 50);
        recv(stack, KOX_OK, kInfo, sizeof kInfo);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

void session_article(const char *log_file) {
    kox_protocol *stack = open_stack(log_file);
    kox_annotation_start(stack);
    send(stack, 0, 0x0004, 50);
    recv(stack, KOX_OK, kInfo, sizeof kInfo);
    kox_annotation_start(stack);
    send(stack, 0, 0x0008, 100, kKey, sizeof kKey);
    recv(stack, KOX_OK, kValue, sizeof kValue);
    send(stack, 0, 0x7F7F, 1000);
    recv(stack, 0x12345678, nullptr, 0);
    kox_annotation_end(stack, false, "Read configuration <failed>");
    kox_annotation_end(stack, true, "Reader setup\nsecond caption line");
    send(stack, 0, 0x0008, 100, kKey, sizeof kKey);
    recv(stack, 0x00010001, nullptr, 0);
    send(stack, 1, 0x0501, 0xFFFFFFFF);
    recv(stack, KOX_OK, kCard, sizeof kCard, 1000);
    recv(stack, KOX_ERR_TIMEOUT, nullptr, 0, 1000);
    send(stack, 3, 0x0000, 0);
    const uint8_t short_frame[] = {0x00, 0x00, 0x04, 0x00, 0x00};
    kox_frame_write(&stack->send_frm, short_frame, sizeof short_frame);
    kox_send_frame(stack);
    kox_annotation_start(stack);
    send(stack, 0, 0x0004, 50);
    recv(stack, KOX_OK, kInfo, sizeof kInfo);
    kox_destroy(stack); // closes the last block: "Auto-close on kox_destroy"
}

// Commands like a card reading session's until the log continues in part 2.
int full_part(uint64_t limit, const char *log_file) {
    unlink(log_file);
    kox_protocol *stack = open_stack(log_file);
    if (kox_set_log_file_limit(stack, limit) != KOX_OK) return 1;
    uint8_t params[64];
    for (unsigned i = 0; i < sizeof params; ++i) params[i] = uint8_t(i * 7);
    for (unsigned i = 0;; ++i) {
        if (i % 50 == 0) kox_annotation_start(stack);
        send(stack, 0, 0x0008, 100, params, sizeof params);
        recv(stack, KOX_OK, kValue, sizeof kValue);
        send(stack, 1, 0x0501, 0xFFFFFFFF);
        recv(stack, KOX_OK, kCard, sizeof kCard, 1000);
        if (i % 50 == 49) kox_annotation_end(stack, true, "Read card data");
        const char *path = kox_get_log_path(stack, nullptr);
        if (!path) return 1;
        if (std::strcmp(path, log_file) != 0) break;
    }
    kox_destroy(stack);
    printf("%s\n", log_file);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 3 && std::strcmp(argv[1], "--full-part") == 0)
        return full_part(KOX_LOG_FILE_LIMIT_PAGE, argv[2]);
    if (argc != 2) {
        fprintf(stderr, "usage: %s <log file>\n", argv[0]);
        return 2;
    }
    unlink(argv[1]);
    unfinished_article(argv[1]);
    session_article(argv[1]);
    printf("%s\n", argv[1]);
    return 0;
}
