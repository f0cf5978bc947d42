/**
 * @file
 * Status words of kox_lib.
 *
 * Every fallible operation returns a kox_errcode; 0 (KOX_OK) is success.
 * Bits 31..16 are the group, bits 15..0 the code. A device status (the
 * reader executed the command and reported an error) has only bit 16 set in
 * the group and holds the command group (high byte of the command code) and
 * the reader's status byte in the code part. Library and communication
 * statuses have exactly one group bit set in bits 23..31.
 *
 * Tests are plain masks:
 *   (code & KOX_ERRGRP_COMMUNICATION) != 0        -> a communication problem
 *   (code & KOX_ERRMASK_GROUP) == KOX_ERRGRP_DEVICE -> a reader status
 */
#ifndef KOX_ERRCODE_H
#define KOX_ERRCODE_H

#include <stdint.h>

/** Status word: 0 (KOX_OK) is success; bits 31..16 the group, 15..0 the code. */
typedef uint32_t kox_errcode;

/** Success. */
#define KOX_OK 0x00000000u

/** Code part of a status word (bits 15..0). */
#define KOX_ERRMASK_CODE 0x0000FFFFu
/** Group part of a status word (bits 31..16). */
#define KOX_ERRMASK_GROUP 0xFFFF0000u

/** Group of device statuses: the reader executed the command and reported an
 *  error (0x0001CCSS: command group CC, status byte SS). */
#define KOX_ERRGRP_DEVICE 0x00010000u
/** Communication: the reader does not support what was asked. */
#define KOX_ERRGRP_COMM_UNSUPPORTED 0x00800000u
/** Communication: access denied (security level, key). */
#define KOX_ERRGRP_COMM_ACCESSDENIED 0x01000000u
/** Communication: a timeout ran out. */
#define KOX_ERRGRP_COMM_TIMEOUT 0x02000000u
/** Communication: what arrived does not have the expected form. */
#define KOX_ERRGRP_COMM_FRAMEFORMAT 0x04000000u
/** Communication: another communication problem. */
#define KOX_ERRGRP_COMM_UNDEFINED 0x08000000u
/** Every communication group: `(code & KOX_ERRGRP_COMMUNICATION) != 0`. */
#define KOX_ERRGRP_COMMUNICATION 0x0F800000u
/** Library: the call or its arguments are not valid. */
#define KOX_ERRGRP_LIB_INVALIDCALL 0x10000000u
/** Library: a fault it cannot recover from (memory, internal). */
#define KOX_ERRGRP_LIB_NONRECOVERABLE 0x20000000u
/** Library: an operating-system service failed (open, read, write). */
#define KOX_ERRGRP_LIB_OS 0x40000000u
/** Library: another library problem. */
#define KOX_ERRGRP_LIB_UNDEFINED 0x80000000u
/** Every library group: `(code & KOX_ERRGRP_LIBRARY) != 0`. */
#define KOX_ERRGRP_LIBRARY 0xF0000000u

/** Builds the device status for reader status byte `status` of a command. */
#define KOX_ERR_STATUS(cmdcode, status)                                                            \
    ((kox_errcode)(KOX_ERRGRP_DEVICE | ((uint32_t)(cmdcode)&0xFF00u) | ((uint32_t)(status)&0xFFu)))

/** The reader does not support the command (status byte 0x41, any command). */
#define KOX_ERR_UNSUPPORTED_COMMAND 0x00800020u
/** The requested security level is not supported. */
#define KOX_ERR_SEC_LEVEL_NOT_SUPPORTED 0x01000016u
/** The command is not allowed at the current security level (status byte 0x42). */
#define KOX_ERR_COMMAND_DENIED 0x01000021u
/** The reader's key does not match the host's key. */
#define KOX_ERR_INVALID_KEY 0x01000027u
/** The command timeout given when the command was sent ran out. */
#define KOX_ERR_CMD_TIMEOUT 0x02000002u
/** A receive call's own timeout ran out. */
#define KOX_ERR_TIMEOUT 0x02000023u
/** A frame from the reader does not have the reader-protocol form. */
#define KOX_ERR_FRAMEFORMAT 0x04000003u
/** A response (or generated text) is larger than the buffer provided. */
#define KOX_ERR_BUFFER_OVERFLOW 0x04000009u
/** The payload of a frame does not have the expected form or length. */
#define KOX_ERR_PAYLOAD_FORMAT 0x0400000Fu
/** The payload of an encrypted response is invalid. */
#define KOX_ERR_CRYPTO_FORMAT 0x04000010u
/** A well-formed frame that is not expected in the current protocol state. */
#define KOX_ERR_UNEXPECTED_FRAME 0x04000022u
/** An argument is invalid or the call is not allowed in the object's state. */
#define KOX_ERR_INVALID_API_CALL 0x10000004u
/** The object does not offer the requested operation. */
#define KOX_ERR_NOT_IMPLEMENTED 0x10000006u
/** The library is not ready to send or receive. */
#define KOX_ERR_BUSY 0x10000007u
/** The protocol object is not opened. */
#define KOX_ERR_CLOSED 0x10000008u
/** A frame handed to a layer for sending does not have the form it needs. */
#define KOX_ERR_CALLED_INVALID_FRAME 0x10000024u
/** The layer is already part of the composite. */
#define KOX_ERR_EXISTING_LAYER 0x10000025u
/** An implementation fault was detected. */
#define KOX_ERR_INTERNAL 0x20000001u
/** A memory allocation failed. */
#define KOX_ERR_OUT_OF_MEMORY 0x20000005u
/** Opening the I/O connection (or the log file) failed. */
#define KOX_ERR_OPEN_IO 0x4000000Au
/** Sending over the I/O connection failed. */
#define KOX_ERR_WRITE_IO 0x4000000Bu
/** Waiting for data on the I/O connection failed. */
#define KOX_ERR_WAIT_IO 0x4000000Cu
/** Reading from the I/O connection failed. */
#define KOX_ERR_READ_IO 0x4000000Du
/** Closing the I/O connection failed. */
#define KOX_ERR_CLOSE_IO 0x4000000Eu
/** The operating system failed to produce random data. */
#define KOX_ERR_GEN_RANDOM_DATA 0x40000026u
/** No matching device was found when opening a connection. */
#define KOX_ERR_NO_DEVICE_FOUND 0x40000028u
/** Several devices match and the settings do not single one out. */
#define KOX_ERR_AMBIGUOUS_DEVICE 0x40000029u

#endif
