/**
 * @file
 * Reader protocol layer and command execution.
 *
 * The reader protocol layer sits directly above the transport. Layers above
 * it send command frames (mode, command code, command timeout, parameters;
 * integers big-endian) and receive bare response payloads, with the reader's
 * status as the result of the receive. The command functions below write
 * such a frame into p->send_frm, send it, receive and copy the payload out
 * of p->recv_frm; p is any object whose chain holds a reader protocol layer,
 * normally the composite made by kox_create().
 *
 * Timeouts are milliseconds; KOX_TIMEOUT_INFINITE means no limit. The
 * command timeout bounds a whole command over any number of receive calls
 * (KOX_ERR_CMD_TIMEOUT: abandoned); a receive timeout bounds one call
 * (KOX_ERR_TIMEOUT: the command is still running, receive again).
 *
 * What the command timeout bounds, exactly: the wait for the answer, counted
 * from the end of sending. Over a serial line each receive may, once an
 * answer has begun, exceed the time left by the time the line needs for the
 * answer's bytes: 2 x line time of those bytes + one inter-byte timeout,
 * where the line time is (10 bits, 11 with parity) per byte at the bit
 * rate. Sending takes at most 10 ms per byte and at most 2 x line time of
 * the command's bytes + one inter-byte timeout. So a serial command ends
 * after cmd_timeout + 2 x line time of all its bytes + 2 inter-byte timeouts
 * at the latest, however slowly the reader sends or reads; a long answer at
 * a low bit rate still arrives. Over USB the answer is one report, waited
 * for at most cmd_timeout.
 *
 * Which answer belongs to which command. The wire frame names the command
 * code, not the command: a reader's answers are told apart only by their
 * order. So after a command was abandoned or broke (a timeout, a malformed
 * or unexpected answer, a failed send) and after a break, the next command
 * first resynchronises the line (the transport's flush): it sends a barrier,
 * a command that only reads (Sys.GetBufferSize, or another Sys read when that
 * is the code given up on), and discards everything the reader sends until
 * the barrier's answer, for at most 3 s (a barrier unanswered for 500 ms is
 * followed by one of another code). Every earlier answer, however late,
 * comes before it. When no barrier is answered in time the command is not
 * sent and gets KOX_ERR_CMD_TIMEOUT; the next one tries again. Every send
 * also first discards what has already arrived (a second copy of the last
 * answer, bytes beyond it). Guaranteed, over serial and USB, for a reader
 * that answers in order: no answer that arrives before a command is sent,
 * and no late answer of an abandoned command up to 3 s after the barrier,
 * is taken for that command's answer.
 * What this protocol cannot tell apart: a second copy of an answer (or an
 * answer the reader sends unasked) that arrives after the next command went
 * out and before its own answer, when both commands have the same code
 * (commands sent back to back; through the secure channel every command is
 * Sec.Tunnel); and an answer later than the 3 s above. The secure channel's
 * chained forms (KOX_SECURE_NO_AUTH not set, encrypted or MAC) turn such an
 * answer into KOX_ERR_CRYPTO_FORMAT, since its chaining value no longer
 * matches; the channel must then be opened again.
 *
 * @code
 *   uint8_t info[KOX_SYS_INFO_LEN];
 *   kox_errcode rc = kox_exec_Sys_GetInfo(stack, info);
 *   if (rc == KOX_OK) ...
 * @endcode
 */
#ifndef KOX_CMD_H
#define KOX_CMD_H

#include "kox_protocol.h"

KOX_BEGIN_DECLS

/** @{ */
/** Command frame modes (first byte of a command frame). */
#define KOX_MODE_NORMAL 0u     /* one command, one response */
#define KOX_MODE_CONTINUOUS 1u /* the reader repeats the command until broken */
#define KOX_MODE_REPEAT 2u     /* the reader answers repeatedly until broken */
#define KOX_MODE_BREAK 3u      /* ends a continuous or repeat command */
/** @} */

/** Size of the command frame header: mode, code, command timeout. */
#define KOX_CMD_FRAME_HEADER_LEN 7u
/** Longest parameter block the wire frame's length field can describe. */
#define KOX_CMD_PARAMS_MAX_LEN 65535u
/** Length of the reader information record of kox_exec_Sys_GetInfo. */
#define KOX_SYS_INFO_LEN 41u
/** Longest configuration value of kox_exec_Sys_CfgGetValue / CfgSetValue. */
#define KOX_CFG_VALUE_MAX_LEN 128u

/** New reader protocol layer (protocol id KOX_PROTOCOL_KOX): closed, nothing
 * pending, the layers below to be flushed before its first command. NULL when
 * memory is exhausted. Owned by the caller until placed in a composite. */
KOX_API kox_protocol *kox_create_kox(void);

/** Executes one command in normal mode: sends it, waits for its response
 * (bounded by cmd_timeout only) and copies the payload into resp.
 * Without resp_len the payload must have exactly resp_size bytes, else
 * KOX_ERR_PAYLOAD_FORMAT. With resp_len, min(payload, resp_size) bytes are
 * copied and counted in *resp_len; a longer payload gives
 * KOX_ERR_BUFFER_OVERFLOW. A reader status (device group) is returned with
 * resp and *resp_len untouched.
 * @retval KOX_ERR_INVALID_API_CALL p NULL, params NULL with params_len > 0,
 *         params_len > KOX_CMD_PARAMS_MAX_LEN, resp NULL with resp_size > 0;
 *         nothing is sent.
 * @retval KOX_ERR_CMD_TIMEOUT no response within cmd_timeout. */
KOX_API kox_errcode kox_exec_cmd(kox_protocol *p, uint16_t cmd, const uint8_t *params,
                                 uint32_t params_len, uint8_t *resp, uint32_t resp_size,
                                 uint32_t *resp_len, uint32_t cmd_timeout);

/** Sends one command in `mode` (KOX_MODE_*) and returns without receiving;
 * collect the response(s) with kox_recv_cmd. Continuous and repeat commands
 * run without command timeout until kox_break_cmd.
 * @retval KOX_ERR_INVALID_API_CALL bad arguments (as kox_exec_cmd), mode
 *         above 3, a command still pending, a break of a normal command. */
KOX_API kox_errcode kox_send_cmd(kox_protocol *p, uint16_t cmd, const uint8_t *params,
                                 uint32_t params_len, uint32_t cmd_timeout, uint32_t mode);

/** Receives the next response of the pending command, waiting at most
 * `timeout` ms in this call; buffer rules as kox_exec_cmd. A timeout of 0
 * only reports whether the command time is left (KOX_ERR_TIMEOUT) and
 * reads nothing.
 * @retval KOX_ERR_TIMEOUT this call's time ran out; the command still runs.
 * @retval KOX_ERR_CMD_TIMEOUT the command's time ran out; it is abandoned.
 * @retval KOX_ERR_INVALID_API_CALL nothing pending, or resp NULL with size. */
KOX_API kox_errcode kox_recv_cmd(kox_protocol *p, uint8_t *resp, uint32_t resp_size,
                                 uint32_t *resp_len, uint32_t timeout);

/** Ends a running continuous or repeat command (sends the break frame).
 * @retval KOX_ERR_INVALID_API_CALL a normal command is pending. */
KOX_API kox_errcode kox_break_cmd(kox_protocol *p);

/** Reads configuration value `value_id` of `key` (Sys.CfgGetValue, 100 ms).
 * With len, *len receives the value's length (at most size); without len
 * the value must have exactly `size` bytes (else KOX_ERR_PAYLOAD_FORMAT).
 * @retval KOX_ERR_INVALID_API_CALL the value is longer than size, or value
 *         NULL with size > 0.
 * @retval KOX_ERR_PAYLOAD_FORMAT the response is not a length byte followed
 *         by that many bytes. */
KOX_API kox_errcode kox_exec_Sys_CfgGetValue(kox_protocol *p, uint16_t key, uint8_t value_id,
                                             uint8_t *value, uint32_t size, uint32_t *len);

/** Writes configuration value `value_id` of `key` (Sys.CfgSetValue, 2000 ms).
 * @retval KOX_ERR_INVALID_API_CALL len > KOX_CFG_VALUE_MAX_LEN, or value NULL
 *         with len > 0; nothing is sent.
 * @retval KOX_ERR_PAYLOAD_FORMAT the reader answered with a payload. */
KOX_API kox_errcode kox_exec_Sys_CfgSetValue(kox_protocol *p, uint16_t key, uint8_t value_id,
                                             const uint8_t *value, uint32_t len);

/** Reads the reader's information record into info[KOX_SYS_INFO_LEN]
 * (Sys.GetInfo, 50 ms).
 * @retval KOX_ERR_PAYLOAD_FORMAT the record is shorter than 41 bytes.
 * @retval KOX_ERR_BUFFER_OVERFLOW it is longer (info holds the first 41). */
KOX_API kox_errcode kox_exec_Sys_GetInfo(kox_protocol *p, uint8_t *info);

/** Fetches one autoread message (AR.GetMessage, 100 ms): *type its type,
 * msg[0..*len) its bytes; type and len may be NULL, both are written only
 * on success.
 * @retval KOX_ERR_BUFFER_OVERFLOW the message is longer than size; nothing copied.
 * @retval KOX_ERR_PAYLOAD_FORMAT the response is not type, length, message.
 * @retval KOX_ERR_INVALID_API_CALL msg NULL with size > 0; nothing is sent. */
KOX_API kox_errcode kox_exec_AR_GetMessage(kox_protocol *p, uint8_t *type, uint8_t *msg,
                                           uint32_t size, uint32_t *len);

KOX_END_DECLS

#endif
