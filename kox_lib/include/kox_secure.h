/**
 * @file
 * AES secure channel.
 *
 * A secure channel is a layer for the crypto position of a stack
 * (kox_set_crypto). When it opens, it authenticates with the reader under the
 * caller's key for a security level (Sec.AuthPhase1, Sec.AuthPhase2) and
 * derives a session key; afterwards every command frame that comes down is
 * sent inside Sec.Tunnel, encrypted (AES-128-CBC) or with an 8-byte CBC-MAC,
 * and the answer is verified and unpacked before it goes up. The
 * initialisation vector is chained through all messages in both directions
 * and restarts from zero at every opening.
 *
 * The same protocol is offered as three functions for applications that
 * drive it themselves over any stack that carries command frames.
 *
 * Keys are 16 bytes. The library keeps private copies only inside the
 * channel object and wipes them before releasing it. Frame buffers, which
 * hold the plaintext of commands and answers, are wiped before they are
 * freed or moved.
 *
 * What each form protects. The protocol is the one the readers speak; the
 * library cannot make it stronger, so choose the form for what you need:
 *
 *   form (flags)                  confidentiality  integrity  freshness
 *   encrypted (0)                 yes              NO         partly
 *   MAC (KOX_SECURE_MAC_ONLY)     no               yes        yes
 *   encrypted, NO_AUTH            yes (weak)       NO         NO
 *   MAC, NO_AUTH                  no               yes        NO
 *
 * - The encrypted form has no integrity check: AES-CBC with a run of zero
 *   bytes at the end, and that run protects only the end of the message. A
 *   bit flipped on the line garbles one block and flips the same bit in the
 *   next, so many single-bit changes of an answer come back as KOX_OK with a
 *   payload the reader never sent (152 of the 512 possible ones of a 64-byte
 *   answer with 48 payload bytes, in the tests).
 *   The chained initialisation vector makes a replayed or reordered answer
 *   fail in most cases, but not reliably. Use it where the data must stay
 *   secret on the line, and check what you read where it matters.
 * - The MAC form sends everything in clear with an 8-byte CBC-MAC under the
 *   session key, chained through all messages: a changed, truncated,
 *   replayed or reordered answer (or command) is refused with
 *   KOX_ERR_CRYPTO_FORMAT.
 * - With KOX_SECURE_NO_AUTH there is no session: every message is protected
 *   by the key itself from a zero initialisation vector, so any earlier
 *   command or answer can be replayed and is accepted, and equal plaintexts
 *   give equal ciphertexts.
 * - Not protected in any form: the mode and timeout of the Sec.Tunnel frame
 *   and the status of Sec.Tunnel itself; whether a command is sent at all.
 *
 * Recommendation: the MAC form with authentication (KOX_SECURE_MAC_ONLY)
 * whenever the data need not be secret, which is the usual case for reader
 * configuration and card identifiers; the encrypted form only for secret
 * data, knowing that it may be altered undetected; never NO_AUTH outside a
 * trusted line.
 */
#ifndef KOX_SECURE_H
#define KOX_SECURE_H

#include "kox_protocol.h"

KOX_BEGIN_DECLS

/** Channel flags. */
/** Commands and answers travel in clear with an 8-byte MAC instead of encrypted. */
#define KOX_SECURE_MAC_ONLY 1u
/** No authentication: the given key protects every message directly, each
 * message starts from an all-zero initialisation vector, nothing is chained. */
#define KOX_SECURE_NO_AUTH 2u

/** New closed secure channel (protocol id KOX_PROTOCOL_SECURE_CHANNEL) for
 * security level 1, 2 or 3 with a copy of the 16-byte `key`; NULL when the key
 * is NULL, the level is out of range or memory is short. Place it with
 * kox_set_crypto(); opening the stack then authenticates. An authentication
 * failure fails the opening: KOX_ERR_INVALID_KEY (the reader holds another
 * key for the level), KOX_ERR_CRYPTO_FORMAT, KOX_ERR_FRAMEFORMAT, or the
 * error of the layers below. */
KOX_API kox_protocol *kox_create_secure_channel(int security_level, const uint8_t *key,
                                                uint32_t flags);

/** Runs the mutual authentication through `p` (a stack or a reader protocol
 * layer) for `security_level` under the 16-byte `key`. On success writes the
 * 16-byte session key. `answer_byte` receives the last byte of the reader's
 * Sec.AuthPhase1 answer (0 when the answer is too short).
 * @retval KOX_OK                          authenticated; session key written
 * @retval KOX_ERR_INVALID_API_CALL        a NULL argument; nothing sent
 * @retval KOX_ERR_SEC_LEVEL_NOT_SUPPORTED level outside 0..3; nothing sent
 * @retval KOX_ERR_GEN_RANDOM_DATA         no random challenge; nothing sent
 * @retval KOX_ERR_INVALID_KEY             the reader's proof does not match
 *                                         (Sec.AuthPhase2 is not sent)
 * @retval KOX_ERR_CRYPTO_FORMAT           Sec.AuthPhase1 answer not 33 bytes
 * @retval KOX_ERR_FRAMEFORMAT             Sec.AuthPhase2 answer not empty
 * Any error of `p` (timeouts, device statuses) is returned unchanged. */
KOX_API kox_errcode kox_mutual_authenticate(kox_protocol *p, int security_level, const uint8_t *key,
                                            int *answer_byte, uint8_t *session_key);

/** Sends command `cmd_code` with `params_len` parameter bytes through `p`
 * inside Sec.Tunnel, protected under the 16-byte `key` (the session key after
 * an authentication). `chain_value` (16 bytes) is the initialisation vector
 * and is advanced, unless the send fails (the request then never reached the
 * reader); it is not used, and may be NULL, with KOX_SECURE_NO_AUTH.
 * `timeout` and `mode` go into the tunnel's command frame unchanged.
 * @retval KOX_ERR_INVALID_API_CALL        NULL p or key, NULL params with a
 *                                         length, NULL chain value without
 *                                         KOX_SECURE_NO_AUTH, more than 65535
 *                                         parameter bytes, a mode above 255
 * @retval KOX_ERR_SEC_LEVEL_NOT_SUPPORTED level outside 0..15
 * @retval KOX_ERR_OUT_OF_MEMORY           no key object or frame memory
 * @retval KOX_ERR_INTERNAL                the cipher failed; nothing sent
 * Otherwise the result of sending through `p`. */
KOX_API kox_errcode kox_secured_send_frm(kox_protocol *p, int security_level, uint32_t flags,
                                         const uint8_t *key, uint8_t *chain_value,
                                         uint16_t cmd_code, const uint8_t *params,
                                         uint32_t params_len, uint32_t timeout, uint32_t mode);

/** Receives the answer to a Sec.Tunnel command sent with kox_secured_send_frm
 * through `p`, verifies and unpacks it, and writes the tunnelled command's
 * payload into `answer` (started afresh; may be p's own recv_frm).
 * `cmd_code` is the tunnelled command's code; `chain_value` as above.
 * @retval KOX_OK                   payload in `answer`
 * @retval 0x0001CCSS               the tunnelled command failed on the reader
 *                                  with status SS (CC its group); payload in
 *                                  `answer`
 * @retval KOX_ERR_CRYPTO_FORMAT    the answer is too short, cannot be
 *                                  decrypted, has a wrong MAC, a bad zero run
 *                                  or a length field beyond its end
 * @retval KOX_ERR_INVALID_API_CALL NULL p, key or answer, NULL chain value
 *                                  without KOX_SECURE_NO_AUTH
 * @retval KOX_ERR_OUT_OF_MEMORY    no key object, or `answer` cannot grow
 * Errors of `p`, a device status of Sec.Tunnel itself included (for example
 * Sec.ErrCrypto), are returned unchanged. */
KOX_API kox_errcode kox_secured_recv_frm(kox_protocol *p, uint32_t flags, const uint8_t *key,
                                         uint8_t *chain_value, uint16_t cmd_code, kox_frame *answer,
                                         uint32_t timeout);

KOX_END_DECLS

#endif
