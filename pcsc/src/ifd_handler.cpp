// The handler interface pcscd loads: thin entry points that find the reader
// of a logical unit and hand the call to it. Nothing throws out of here.
#include "build_settings.h"
#include "card_events.h"
#include "handler_config.h"
#include "ifd_log.h"
#include "ifd_reader.h"
#include "reader_table.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

// C linkage keeps the names unmangled and default visibility exports them even when the build
// hides symbols, so that pcscd can look them up in the loaded library.
#define IFD_EXPORT extern "C" __attribute__((visibility("default")))

namespace kox::ifd {
namespace {

// Readers pcscd may hold through one handler.
constexpr uint8_t kSimultaneousReaders = 16;
constexpr DWORD kControlEscape = SCARD_CTL_CODE(3500);

// An exception must not cross the C interface into pcscd. Work that may allocate belongs inside
// `fn`; locks and reader references held there are released by unwinding before the error is
// returned.
template <typename Fn>
RESPONSECODE guarded(Fn &&fn) noexcept {
    try {
        return fn();
    } catch (...) { // out of memory: the call fails, pcscd goes on
        return IFD_COMMUNICATION_ERROR;
    }
}

RESPONSECODE open_channel(DWORD lun, const std::string &device_name) {
    ConfigResult config = load_reader_settings(config_path(KOX_IFD_CONFIG_PATH), device_name);
    if (config.status == ConfigStatus::Unsafe || config.status == ConfigStatus::Malformed) {
        log_message(LogLevel::Error, device_name + " refused: " + config.problem);
        return IFD_COMMUNICATION_ERROR;
    }
    std::unique_ptr<IfdReader> reader;
    std::string problem;
    RESPONSECODE rc = IfdReader::open(device_name, config.settings, reader, problem);
    if (rc != IFD_SUCCESS) {
        log_message(LogLevel::Error,
                    device_name + " refused: " + (problem.empty() ? "out of memory" : problem));
        return rc;
    }
    if (!reader_table().insert(lun, std::move(reader))) {
        log_message(LogLevel::Error, device_name + " refused: its logical unit is open already");
        return IFD_COMMUNICATION_ERROR;
    }
    return IFD_SUCCESS;
}

// Old reader.conf entries name a serial port by its I/O address or number.
std::string device_of_channel(DWORD channel) {
    // The result also serves as the name looked up in the configuration, so a "device" line for
    // such a reader must say "/dev/ttyS0", not the channel number. Other values are used as the
    // port number itself: 5 gives "/dev/ttyS5". No rate is added, so the default applies.
    switch (channel) {
    case 0x0103F8:
        return "/dev/ttyS0";
    case 0x0102F8:
        return "/dev/ttyS1";
    case 0x0103E8:
        return "/dev/ttyS2";
    case 0x0102E8:
        return "/dev/ttyS3";
    default:
        return "/dev/ttyS" + std::to_string(channel);
    }
}

// `length` carries the buffer's capacity in and the bytes written out; it is left alone when the
// buffer is too small.
RESPONSECODE put_byte(uint8_t value, PDWORD length, PUCHAR out) {
    if (*length < 1) return IFD_ERROR_INSUFFICIENT_BUFFER;
    *out = value;
    *length = 1;
    return IFD_SUCCESS;
}

RESPONSECODE put_text(const std::string &text, PDWORD length, PUCHAR out) {
    if (*length < text.size() + 1) return IFD_ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(out, text.c_str(), text.size() + 1);
    *length = DWORD(text.size() + 1);
    return IFD_SUCCESS;
}

// A number attribute as pcsc-lite's DWORD, in the host's byte order.
RESPONSECODE put_dword(DWORD value, PDWORD length, PUCHAR out) {
    if (*length < sizeof value) return IFD_ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(out, &value, sizeof value);
    *length = sizeof value;
    return IFD_SUCCESS;
}

constexpr DWORD kReaderAttributes[] = {
    TAG_IFD_ATR,           SCARD_ATTR_ATR_STRING,         SCARD_ATTR_ICC_TYPE_PER_ATR,
    SCARD_ATTR_VENDOR_NAME, SCARD_ATTR_VENDOR_IFD_TYPE,   SCARD_ATTR_VENDOR_IFD_VERSION,
    SCARD_ATTR_VENDOR_IFD_SERIAL_NO, SCARD_ATTR_CHANNEL_ID, SCARD_ATTR_MAXINPUT,
};

// The attributes a reader answers itself; IFD_ERROR_TAG for other tags.
RESPONSECODE reader_attribute(DWORD lun, DWORD tag, PDWORD length, PUCHAR value) {
    if (std::find(std::begin(kReaderAttributes), std::end(kReaderAttributes), tag) ==
        std::end(kReaderAttributes))
        return IFD_ERROR_TAG;
    std::shared_ptr<IfdReader> reader = reader_table().find(lun);
    if (!reader) return IFD_COMMUNICATION_ERROR;
    const ReaderAttributes &a = reader->attributes();
    switch (tag) {
    case TAG_IFD_ATR:
    case SCARD_ATTR_ATR_STRING:
        return reader->atr(value, length);
    case SCARD_ATTR_ICC_TYPE_PER_ATR:
        return put_byte(reader->icc_type(), length, value);
    case SCARD_ATTR_VENDOR_NAME:
        return put_text(a.vendor, length, value);
    case SCARD_ATTR_VENDOR_IFD_TYPE:
        return put_text(a.model, length, value);
    case SCARD_ATTR_VENDOR_IFD_VERSION:
        return put_dword(a.version, length, value);
    case SCARD_ATTR_VENDOR_IFD_SERIAL_NO:
        return put_text(a.serial, length, value);
    case SCARD_ATTR_CHANNEL_ID:
        return put_dword(a.channel_id, length, value);
    case SCARD_ATTR_MAXINPUT:
        return put_dword(a.max_input, length, value);
    default:
        return IFD_ERROR_TAG;
    }
}

// pcscd's card-event wait and its stop (card_events.h), as function pointers.
RESPONSECODE wait_for_card_event(DWORD lun, int timeout_ms) {
    return guarded([&] { return card_events().wait(lun, timeout_ms); });
}
RESPONSECODE stop_card_event_wait(DWORD lun) {
    return guarded([&] { return card_events().stop(lun); });
}

template <typename Fn>
RESPONSECODE put_function(Fn *fn, PDWORD length, PUCHAR out) {
    if (*length < sizeof fn) return IFD_ERROR_INSUFFICIENT_BUFFER;
    std::memcpy(out, &fn, sizeof fn);
    *length = sizeof fn;
    return IFD_SUCCESS;
}

RESPONSECODE get_capability(DWORD lun, DWORD tag, PDWORD length, PUCHAR value) {
    switch (tag) {
    case TAG_IFD_POLLING_THREAD_WITH_TIMEOUT:
        return put_function(&wait_for_card_event, length, value);
    case TAG_IFD_STOP_POLLING_THREAD:
        return put_function(&stop_card_event_wait, length, value);
    case TAG_IFD_SIMULTANEOUS_ACCESS:
        return put_byte(kSimultaneousReaders, length, value);
    case TAG_IFD_SLOTS_NUMBER: // one slot
    case TAG_IFD_THREAD_SAFE:  // readers are independent
        return put_byte(1, length, value);
    case TAG_IFD_SLOT_THREAD_SAFE:
        return put_byte(0, length, value); // one slot each
    default:
        return reader_attribute(lun, tag, length, value);
    }
}

RESPONSECODE control(DWORD lun, DWORD code, std::span<const uint8_t> in, PUCHAR out, DWORD size,
                     LPDWORD out_len) {
    *out_len = 0;
    // No reader features beyond the escape.
    if (code == CM_IOCTL_GET_FEATURE_REQUEST) return IFD_SUCCESS;
    // The feature query above succeeds with zero bytes, an empty list, and needs no reader. Of the
    // remaining codes only the escape is passed on.
    if (code != kControlEscape) return IFD_ERROR_NOT_SUPPORTED;
    std::shared_ptr<IfdReader> reader = reader_table().find(lun);
    return reader ? reader->control(in, out, size, out_len) : IFD_COMMUNICATION_ERROR;
}

} // namespace
} // namespace kox::ifd

using namespace kox::ifd;

IFD_EXPORT RESPONSECODE IFDHCreateChannelByName(DWORD Lun, LPSTR DeviceName) {
    // Building a std::string from a null pointer is undefined, so null is refused before
    // open_channel converts the name.
    if (!DeviceName) return IFD_NO_SUCH_DEVICE;
    return guarded([&] { return open_channel(Lun, DeviceName); });
}

IFD_EXPORT RESPONSECODE IFDHCreateChannel(DWORD Lun, DWORD Channel) {
    // The name is built inside the guard because making the string can throw.
    return guarded([&] { return open_channel(Lun, device_of_channel(Channel)); });
}

IFD_EXPORT RESPONSECODE IFDHCloseChannel(DWORD Lun) {
    return guarded([&] {
        // The reader goes when the last call still using it ends.
        return reader_table().remove(Lun) ? IFD_SUCCESS : IFD_COMMUNICATION_ERROR;
    });
}

IFD_EXPORT RESPONSECODE IFDHGetCapabilities(DWORD Lun, DWORD Tag, PDWORD Length, PUCHAR Value) {
    if (!Length || !Value) return IFD_COMMUNICATION_ERROR;
    return guarded([&] { return get_capability(Lun, Tag, Length, Value); });
}

// No capability can be set, whatever the tag.
IFD_EXPORT RESPONSECODE IFDHSetCapabilities(DWORD, DWORD, DWORD, PUCHAR) {
    return IFD_NOT_SUPPORTED;
}

// Nothing is stored: the choice of protocol and the unnamed PTS arguments have no influence on
// later transmissions. Exactly one protocol must be given, as a mask of both equals neither
// constant.
IFD_EXPORT RESPONSECODE IFDHSetProtocolParameters(DWORD Lun, DWORD Protocol, UCHAR, UCHAR, UCHAR,
                                                  UCHAR) {
    if (!reader_table().find(Lun)) return IFD_COMMUNICATION_ERROR;
    // A contactless card speaks neither T=0 nor T=1 on the wire; the reader
    // carries APDUs either way.
    return Protocol == SCARD_PROTOCOL_T0 || Protocol == SCARD_PROTOCOL_T1
               ? IFD_SUCCESS
               : IFD_PROTOCOL_NOT_SUPPORTED;
}

// A null AtrLength is allowed and means that the caller wants no ATR.
IFD_EXPORT RESPONSECODE IFDHPowerICC(DWORD Lun, DWORD Action, PUCHAR Atr, PDWORD AtrLength) {
    return guarded([&] {
        std::shared_ptr<IfdReader> reader = reader_table().find(Lun);
        return reader ? reader->power(Action, Atr, AtrLength) : IFD_COMMUNICATION_ERROR;
    });
}

// Both I/O headers are ignored, since APDUs travel the same way for either protocol. RxLength
// holds the capacity on entry and the response length on return.
IFD_EXPORT RESPONSECODE IFDHTransmitToICC(DWORD Lun, SCARD_IO_HEADER, PUCHAR TxBuffer,
                                          DWORD TxLength, PUCHAR RxBuffer, PDWORD RxLength,
                                          PSCARD_IO_HEADER) {
    if (!RxLength || (!TxBuffer && TxLength) || !RxBuffer) return IFD_COMMUNICATION_ERROR;
    return guarded([&] {
        std::shared_ptr<IfdReader> reader = reader_table().find(Lun);
        if (!reader) {
            *RxLength = 0;
            // The cast gives both return statements the same type, which the lambda's deduced
            // return type requires.
            return RESPONSECODE(IFD_COMMUNICATION_ERROR);
        }
        return reader->transmit({TxBuffer, TxLength}, RxBuffer, RxLength);
    });
}

IFD_EXPORT RESPONSECODE IFDHControl(DWORD Lun, DWORD dwControlCode, PUCHAR TxBuffer, DWORD TxLength,
                                    PUCHAR RxBuffer, DWORD RxLength, LPDWORD pdwBytesReturned) {
    // A null buffer is accepted only together with a length of 0, for an escape that sends or
    // expects nothing.
    if (!pdwBytesReturned || (!TxBuffer && TxLength) || (!RxBuffer && RxLength))
        return IFD_COMMUNICATION_ERROR;
    return guarded([&] {
        return control(Lun, dwControlCode, {TxBuffer, TxLength}, RxBuffer, RxLength,
                       pdwBytesReturned);
    });
}

IFD_EXPORT RESPONSECODE IFDHICCPresence(DWORD Lun) {
    return guarded([&] {
        std::shared_ptr<IfdReader> reader = reader_table().find(Lun);
        RESPONSECODE presence = reader ? reader->presence() : IFD_NO_SUCH_DEVICE;
        card_events().note_presence(Lun, presence);
        return presence;
    });
}
