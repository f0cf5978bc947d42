/**
 * @file
 * Device statuses: the reader executed a command and answered with a status
 * byte other than success. The library reports them as
 * KOX_ERR_STATUS(command code, status byte) = 0x0001CCSS (CC the command
 * group, SS the status byte); each is named after its command group and
 * status, so an application can compare a result with a name:
 *
 *   if (kox_exec_cmd(...) == KOX_VHL_ErrNoTag) ...
 *
 * kox_map_errcode() and kox_map_errcode_to_desc() (kox_catalog.h) give the
 * name and an explanation of each at run time. The library checks every
 * value here against its status catalogue when it is built.
 */
#ifndef KOX_DEVICE_STATUS_H
#define KOX_DEVICE_STATUS_H

/** @{ */
/** A reader status of the Sys commands (group 0x00); see kox_map_errcode_to_desc(). */
#define KOX_Sys_ErrCfgFull 0x00010001u
#define KOX_Sys_ErrCfgAccess 0x00010002u
#define KOX_Sys_ErrCfgNotFound 0x00010003u
#define KOX_Sys_ErrInvalidCfgBlock 0x00010004u
#define KOX_Sys_ErrCfgAccessDenied 0x00010005u
#define KOX_Sys_ErrRegAccess 0x00010006u
#define KOX_Sys_ErrInvalidProtocol 0x00010007u
#define KOX_Sys_ErrNotSupportedByHardware 0x00010008u
#define KOX_Sys_ErrFactsetRestore 0x00010009u
#define KOX_Sys_ErrCfgConfigSecurityCode 0x0001000Au
#define KOX_Sys_ErrCfgVersion 0x0001000Bu
#define KOX_Sys_ErrCfgLoadWrongState 0x0001000Cu
#define KOX_Sys_ErrInvalidFwCrc 0x0001007Fu
/** @} */

/** @{ */
/** A reader status of the VHL commands (group 0x01); see kox_map_errcode_to_desc(). */
#define KOX_VHL_ErrNoTag 0x00010101u
#define KOX_VHL_ErrCardNotSelected 0x00010102u
#define KOX_VHL_ErrHf 0x00010103u
#define KOX_VHL_ErrConfig 0x00010104u
#define KOX_VHL_ErrAuth 0x00010105u
#define KOX_VHL_ErrRead 0x00010106u
#define KOX_VHL_ErrWrite 0x00010107u
#define KOX_VHL_ConfcardRead 0x00010108u
#define KOX_VHL_ErrInvalidCardType 0x00010109u
#define KOX_VHL_ErrNotSupported 0x0001010Au
#define KOX_VHL_ErrFormat 0x0001010Bu
#define KOX_VHL_ErrHw 0x0001010Cu
#define KOX_VHL_ErrApdu 0x0001010Du
/** @} */

/** @{ */
/** A reader status of the Crypto commands (group 0x02); see kox_map_errcode_to_desc(). */
#define KOX_Crypto_CrptErrInvalidBlock 0x00010201u
#define KOX_Crypto_CrptErrAuth 0x00010202u
#define KOX_Crypto_CrptErrKeyNotFound 0x00010203u
#define KOX_Crypto_CrptErrWriteConfigkey 0x00010204u
#define KOX_Crypto_CrptErrInvalidKey 0x00010205u
/** @} */

/** @{ */
/** A reader status of the Rtc commands (group 0x04); see kox_map_errcode_to_desc(). */
#define KOX_Rtc_ErrHardware 0x00010401u
#define KOX_Rtc_ErrVoltageLow 0x00010402u
/** @} */

/** @{ */
/** A reader status of the AR commands (group 0x05); see kox_map_errcode_to_desc(). */
#define KOX_AR_ErrNoMessage 0x00010501u
#define KOX_AR_ErrScriptRuntime 0x00010502u
#define KOX_AR_ErrScriptSyntax 0x00010503u
#define KOX_AR_ErrScriptNotImplemented 0x00010504u
#define KOX_AR_ErrArDisabled 0x00010510u
/** @} */

/** @{ */
/** A reader status of the Sec commands (group 0x07); see kox_map_errcode_to_desc(). */
#define KOX_Sec_ErrCrypto 0x00010701u
#define KOX_Sec_ErrTunnel 0x00010702u
/** @} */

/** @{ */
/** A reader status of the I2c commands (group 0x08); see kox_map_errcode_to_desc(). */
#define KOX_I2c_ErrI2CRead 0x00010801u
#define KOX_I2c_ErrI2CWrite 0x00010802u
/** @} */

/** @{ */
/** A reader status of the Pki commands (group 0x09); see kox_map_errcode_to_desc(). */
#define KOX_Pki_ErrCrypto 0x00010901u
#define KOX_Pki_ErrTunnel 0x00010902u
#define KOX_Pki_ErrCert 0x00010903u
#define KOX_Pki_ErrSeqctr 0x00010904u
#define KOX_Pki_ErrSeclevelUnsupported 0x00010905u
#define KOX_Pki_ErrSessionTimeout 0x00010906u
/** @} */

/** A reader status of the UI commands (group 0x0A); see kox_map_errcode_to_desc(). */
#define KOX_UI_ErrInvalidPort 0x00010A01u

/** @{ */
/** A reader status of the Mif commands (group 0x10); see kox_map_errcode_to_desc(). */
#define KOX_Mif_ErrNoTag 0x00011001u
#define KOX_Mif_ErrCrc 0x00011002u
#define KOX_Mif_ErrAuth 0x00011004u
#define KOX_Mif_ErrParity 0x00011005u
#define KOX_Mif_ErrCode 0x00011006u
#define KOX_Mif_ErrSnr 0x00011008u
#define KOX_Mif_ErrKey 0x00011009u
#define KOX_Mif_ErrNotauth 0x0001100Au
#define KOX_Mif_ErrBitcount 0x0001100Bu
#define KOX_Mif_ErrBytecount 0x0001100Cu
#define KOX_Mif_VcsAndProxCheckError 0x0001100Eu
#define KOX_Mif_ErrWrite 0x0001100Fu
#define KOX_Mif_ErrInc 0x00011010u
#define KOX_Mif_ErrDecr 0x00011011u
#define KOX_Mif_ErrRead 0x00011012u
#define KOX_Mif_ErrOvfl 0x00011013u
#define KOX_Mif_ErrFraming 0x00011015u
#define KOX_Mif_ErrBreak 0x00011016u
#define KOX_Mif_ErrCmd 0x00011017u
#define KOX_Mif_ErrColl 0x00011018u
#define KOX_Mif_ErrReaderChipCommunication 0x0001101Au
#define KOX_Mif_ErrFirmwareNotSupported 0x0001101Du
#define KOX_Mif_ErrVal 0x0001101Eu
#define KOX_Mif_ErrIntegrity 0x0001101Fu
#define KOX_Mif_CondNotvalid 0x00011020u
#define KOX_Mif_ErrHwNotSupported 0x00011021u
#define KOX_Mif_ErrSamUnlock 0x00011022u
#define KOX_Mif_ErrSamCommunication 0x00011023u
/** @} */

/** @{ */
/** A reader status of the Lga commands (group 0x12); see kox_map_errcode_to_desc(). */
#define KOX_Lga_ErrNotag 0x00011201u
#define KOX_Lga_ErrLegic 0x00011202u
#define KOX_Lga_ErrCommunication 0x00011203u
#define KOX_Lga_ErrNotInitialized 0x00011204u
#define KOX_Lga_ErrNotAssembled 0x00011205u
/** @} */

/** @{ */
/** A reader status of the Iso14a commands (group 0x13); see kox_map_errcode_to_desc(). */
#define KOX_Iso14a_ErrNoTag 0x00011301u
#define KOX_Iso14a_ErrCollision 0x00011302u
#define KOX_Iso14a_ErrHf 0x00011304u
#define KOX_Iso14a_ErrKey 0x00011306u
#define KOX_Iso14a_ErrFrame 0x00011307u
#define KOX_Iso14a_ErrCrc 0x00011308u
#define KOX_Iso14a_ErrCom 0x00011310u
#define KOX_Iso14a_ErrEeprom 0x00011321u
#define KOX_Iso14a_ErrCardNotSupported 0x00011322u
#define KOX_Iso14a_ErrHwNotSupported 0x00011323u
#define KOX_Iso14a_BreakErr 0x00011330u
/** @} */

/** @{ */
/** A reader status of the Iso14b commands (group 0x14); see kox_map_errcode_to_desc(). */
#define KOX_Iso14b_ErrNoTag 0x00011401u
#define KOX_Iso14b_ErrCollision 0x00011402u
#define KOX_Iso14b_ErrAuth 0x00011403u
#define KOX_Iso14b_ErrHf 0x00011404u
#define KOX_Iso14b_ErrFrame 0x00011407u
#define KOX_Iso14b_ErrCrc 0x00011408u
#define KOX_Iso14b_ErrCom 0x00011410u
#define KOX_Iso14b_ErrEeprom 0x00011421u
#define KOX_Iso14b_ErrCardNotSupported 0x00011422u
#define KOX_Iso14b_ErrMem 0x00011423u
#define KOX_Iso14b_ErrHwNotSupported 0x00011424u
/** @} */

/** @{ */
/** A reader status of the Iso14L4 commands (group 0x16); see kox_map_errcode_to_desc(). */
#define KOX_Iso14L4_ErrNoTag 0x00011601u
#define KOX_Iso14L4_ErrHf 0x00011604u
#define KOX_Iso14L4_ErrCard 0x00011605u
#define KOX_Iso14L4_ErrCom 0x00011610u
#define KOX_Iso14L4_ErrCmd 0x00011623u
/** @} */

/** @{ */
/** A reader status of the Pico commands (group 0x1A); see kox_map_errcode_to_desc(). */
#define KOX_Pico_ErrNoTag 0x00011A01u
#define KOX_Pico_ErrCollision 0x00011A02u
#define KOX_Pico_ErrHf 0x00011A04u
#define KOX_Pico_ErrFrame 0x00011A07u
#define KOX_Pico_ErrCrc 0x00011A08u
#define KOX_Pico_ErrCom 0x00011A10u
#define KOX_Pico_ErrCardNotSupported 0x00011A22u
#define KOX_Pico_ErrHwNotSupported 0x00011A23u
/** @} */

/** @{ */
/** A reader status of the Desfire commands (group 0x1B); see kox_map_errcode_to_desc(). */
#define KOX_Desfire_ErrIso14NoTag 0x00011B01u
#define KOX_Desfire_ErrBreak 0x00011B03u
#define KOX_Desfire_ErrIso14Hf 0x00011B04u
#define KOX_Desfire_ErrIso14CardInvalid 0x00011B05u
#define KOX_Desfire_ErrReaderChipCommunication 0x00011B06u
#define KOX_Desfire_ErrIso14ApduCmd 0x00011B07u
#define KOX_Desfire_ErrIso14InvalidResponse 0x00011B08u
#define KOX_Desfire_ErrPcdAuthentication 0x00011B09u
#define KOX_Desfire_ErrIntegrity 0x00011B0Au
#define KOX_Desfire_ErrPcdKey 0x00011B0Bu
#define KOX_Desfire_ErrNoChanges 0x00011B0Cu
#define KOX_Desfire_ErrPcdParam 0x00011B0Du
#define KOX_Desfire_VcsAndProxCheckError 0x00011B0Fu
#define KOX_Desfire_ErrFirmwareNotSupported 0x00011B10u
#define KOX_Desfire_ErrSamCommunication 0x00011B11u
#define KOX_Desfire_ErrSamUnlock 0x00011B12u
#define KOX_Desfire_ErrHardwareNotSupported 0x00011B13u
#define KOX_Desfire_ErrIllegalCmdLegacy 0x00011B1Cu
#define KOX_Desfire_ErrLength 0x00011B20u
#define KOX_Desfire_ErrPermissionDenied 0x00011B21u
#define KOX_Desfire_ErrParameter 0x00011B22u
#define KOX_Desfire_ErrAppNotFound 0x00011B23u
#define KOX_Desfire_ErrAppIntegrity 0x00011B24u
#define KOX_Desfire_ErrAuthentication 0x00011B25u
#define KOX_Desfire_ErrBoundary 0x00011B27u
#define KOX_Desfire_ErrPiccIntegrity 0x00011B28u
#define KOX_Desfire_ErrCommandAborted 0x00011B29u
#define KOX_Desfire_ErrPiccDisabled 0x00011B2Au
#define KOX_Desfire_ErrCount 0x00011B2Bu
#define KOX_Desfire_ErrDuplicate 0x00011B2Cu
#define KOX_Desfire_ErrEeprom 0x00011B2Du
#define KOX_Desfire_ErrFileNotFound 0x00011B2Eu
#define KOX_Desfire_ErrFileIntegrity 0x00011B2Fu
#define KOX_Desfire_ErrNoSuchKey 0x00011B30u
#define KOX_Desfire_ErrOutOfMemory 0x00011B32u
#define KOX_Desfire_ErrIllegalCmd 0x00011B33u
#define KOX_Desfire_ErrCmdOverflow 0x00011B34u
/** @} */

/** @{ */
/** A reader status of the Felica commands (group 0x1C); see kox_map_errcode_to_desc(). */
#define KOX_Felica_ErrFelicaNoTag 0x00011C01u
#define KOX_Felica_ErrFelicaHf 0x00011C04u
#define KOX_Felica_ErrFelicaFrame 0x00011C07u
#define KOX_Felica_ErrFelicaCom 0x00011C10u
#define KOX_Felica_ErrFelicaCardNotSupported 0x00011C22u
#define KOX_Felica_ErrFelicaHwNotSupported 0x00011C23u
/** @} */

/** @{ */
/** A reader status of the Legic commands (group 0x1E); see kox_map_errcode_to_desc(). */
#define KOX_Legic_ErrCommunication 0x00011E01u
#define KOX_Legic_ErrNotInitialized 0x00011E02u
#define KOX_Legic_ErrNotAssembled 0x00011E03u
/** @} */

/** @{ */
/** A reader status of the Iso15 commands (group 0x21); see kox_map_errcode_to_desc(). */
#define KOX_Iso15_ErrNoTag 0x00012101u
#define KOX_Iso15_ErrCollision 0x00012102u
#define KOX_Iso15_ErrHf 0x00012104u
#define KOX_Iso15_ErrLabel 0x00012105u
#define KOX_Iso15_ErrCom 0x00012110u
#define KOX_Iso15_ErrCmd 0x00012120u
#define KOX_Iso15_ErrParamNotSupported 0x00012123u
#define KOX_Iso15_ErrMem 0x00012124u
#define KOX_Iso15_ErrLabelBlocksize 0x00012125u
#define KOX_Iso15_ErrHwNotSupported 0x00012126u
/** @} */

/** @{ */
/** A reader status of the Srix commands (group 0x24); see kox_map_errcode_to_desc(). */
#define KOX_Srix_ErrNoTag 0x00012401u
#define KOX_Srix_ErrFrame 0x00012403u
#define KOX_Srix_ErrHf 0x00012404u
#define KOX_Srix_ErrCom 0x00012405u
#define KOX_Srix_ErrSrixCardtypeNotSupported 0x00012406u
#define KOX_Srix_ErrHwNotSupported 0x00012407u
#define KOX_Srix_ErrCmdBreak 0x00012408u
/** @} */

/** @{ */
/** A reader status of the Ultralight commands (group 0x25); see kox_map_errcode_to_desc(). */
#define KOX_Ultralight_ErrNoTag 0x00012501u
#define KOX_Ultralight_ErrAuth 0x00012502u
#define KOX_Ultralight_ErrHf 0x00012503u
#define KOX_Ultralight_ErrKey 0x00012504u
#define KOX_Ultralight_ErrNack 0x00012505u
#define KOX_Ultralight_ErrInterface 0x00012518u
#define KOX_Ultralight_ErrCmd 0x00012519u
#define KOX_Ultralight_ErrHwNotSupported 0x00012520u
#define KOX_Ultralight_ErrFirmwareNotSupported 0x00012521u
#define KOX_Ultralight_BreakErr 0x00012528u
/** @} */

/** @{ */
/** A reader status of the Hitag commands (group 0x30); see kox_map_errcode_to_desc(). */
#define KOX_Hitag_ErrHtgNoTag 0x00013001u
#define KOX_Hitag_ErrHtgCollision 0x00013002u
#define KOX_Hitag_ErrHtgRxdata 0x00013003u
#define KOX_Hitag_HtgChecksum 0x00013004u
#define KOX_Hitag_HtgWrongParam 0x00013007u
#define KOX_Hitag_ErrHtgOvTo 0x00013008u
#define KOX_Hitag_ErrHtgAuth 0x00013009u
#define KOX_Hitag_ErrHtgHw 0x0001300Au
#define KOX_Hitag_ErrHtgCr 0x0001300Bu
#define KOX_Hitag_ErrHtgCfg 0x0001300Cu
#define KOX_Hitag_ErrHtgHfreqctrl 0x0001300Du
#define KOX_Hitag_ErrHtgHwNotSupported 0x0001300Fu
/** @} */

/** @{ */
/** A reader status of the EM commands (group 0x31); see kox_map_errcode_to_desc(). */
#define KOX_EM_ErrEmNoTag 0x00013101u
#define KOX_EM_ErrEmRxdata 0x00013103u
#define KOX_EM_ErrEmChecksum 0x00013104u
#define KOX_EM_ErrEmParity 0x00013105u
#define KOX_EM_EmCmdError 0x00013106u
#define KOX_EM_EmTagtypeNotDetected 0x00013107u
#define KOX_EM_ErrEmOvTo 0x00013108u
#define KOX_EM_EmParamError 0x00013109u
#define KOX_EM_ErrEmHfreqctrl 0x0001310Au
#define KOX_EM_ErrEmHw 0x0001310Bu
#define KOX_EM_ErrEmHwNotSupported 0x0001310Du
/** @} */

/** @{ */
/** A reader status of the HID commands (group 0x33); see kox_map_errcode_to_desc(). */
#define KOX_HID_ErrHidNoTag 0x00013301u
#define KOX_HID_ErrHidRxdata 0x00013303u
#define KOX_HID_ErrHidParity 0x00013305u
#define KOX_HID_ErrHidParam 0x00013307u
#define KOX_HID_ErrHidHfreqctrl 0x00013308u
#define KOX_HID_ErrHidHw 0x00013309u
#define KOX_HID_ErrHidHwNotSupported 0x0001330Bu
/** @} */

/** @{ */
/** A reader status of the TTF commands (group 0x34); see kox_map_errcode_to_desc(). */
#define KOX_TTF_ErrTtfNoTag 0x00013401u
#define KOX_TTF_ErrTtfRxdata 0x00013403u
#define KOX_TTF_ErrTtfParam 0x00013407u
#define KOX_TTF_ErrTtfOvTo 0x00013408u
#define KOX_TTF_ErrTtfHfreqctrl 0x00013409u
#define KOX_TTF_ErrTtfHw 0x0001340Au
#define KOX_TTF_ErrTtfHwNotSupported 0x0001340Cu
/** @} */

/** @{ */
/** A reader status of the QKey commands (group 0x35); see kox_map_errcode_to_desc(). */
#define KOX_QKey_ErrQkeyNoTag 0x00013501u
#define KOX_QKey_ErrQkeyRxdata 0x00013503u
#define KOX_QKey_ErrQkeyParity 0x00013505u
#define KOX_QKey_ErrQkeyParam 0x00013507u
#define KOX_QKey_ErrQkeyHfreqctrl 0x00013508u
#define KOX_QKey_ErrQkeyHw 0x00013509u
#define KOX_QKey_ErrQkeyHwNotSupported 0x0001350Bu
/** @} */

/** @{ */
/** A reader status of the ASK commands (group 0x36); see kox_map_errcode_to_desc(). */
#define KOX_ASK_ErrAskNoTag 0x00013601u
#define KOX_ASK_ErrAskRxdata 0x00013603u
#define KOX_ASK_ErrAskParity 0x00013605u
#define KOX_ASK_ErrAskParam 0x00013607u
#define KOX_ASK_ErrAskHfreqctrl 0x00013608u
#define KOX_ASK_ErrAskHw 0x00013609u
#define KOX_ASK_ErrAskHwNotSupported 0x0001360Bu
/** @} */

/** @{ */
/** A reader status of the Iso78 commands (group 0x40); see kox_map_errcode_to_desc(). */
#define KOX_Iso78_ErrInvalidSlot 0x00014002u
#define KOX_Iso78_ErrAbort 0x00014010u
#define KOX_Iso78_ErrProtNotSupported 0x00014020u
#define KOX_Iso78_ErrCom 0x00014021u
#define KOX_Iso78_ErrHw 0x00014022u
#define KOX_Iso78_ErrInvalid7816Cmd 0x00014031u
/** @} */

/** @{ */
/** A reader status of the UsbHost commands (group 0x44); see kox_map_errcode_to_desc(). */
#define KOX_UsbHost_UsbhstErrNotconnected 0x00014401u
#define KOX_UsbHost_UsbhstErrTimeout 0x00014402u
#define KOX_UsbHost_UsbhstErrNack 0x00014403u
#define KOX_UsbHost_UsbhstErrStall 0x00014404u
#define KOX_UsbHost_UsbhstErrTransfer 0x00014405u
#define KOX_UsbHost_UsbhstErrUnexpectedPkt 0x00014406u
#define KOX_UsbHost_UsbhstErrBufferoverflow 0x00014407u
#define KOX_UsbHost_UsbhstErrSetupPipes 0x00014420u
/** @} */

/** @{ */
/** A reader status of the Eth commands (group 0x45); see kox_map_errcode_to_desc(). */
#define KOX_Eth_ErrNoResultYet 0x00014501u
#define KOX_Eth_ErrNotConnected 0x00014502u
#define KOX_Eth_ErrDisabled 0x00014503u
/** @} */

/** @{ */
/** A reader status of the CardEmu commands (group 0x47); see kox_map_errcode_to_desc(). */
#define KOX_CardEmu_CardemuErrNoTag 0x00014701u
#define KOX_CardEmu_CardemuErrCollision 0x00014702u
#define KOX_CardEmu_CardemuErrHf 0x00014704u
#define KOX_CardEmu_CardemuErrFrame 0x00014707u
#define KOX_CardEmu_CardemuErrCrc 0x00014708u
#define KOX_CardEmu_CardemuErrCom 0x00014710u
#define KOX_CardEmu_CardemuErrBuflen 0x00014711u
#define KOX_CardEmu_CardemuErrTimeout 0x0001473Fu
/** @} */

/** @{ */
/** A reader status of the Iso14CE commands (group 0x4A); see kox_map_errcode_to_desc(). */
#define KOX_Iso14CE_ErrIso144State 0x00014A01u
#define KOX_Iso14CE_ErrCom 0x00014A02u
#define KOX_Iso14CE_ErrTransmission 0x00014A03u
#define KOX_Iso14CE_ErrTimeout 0x00014A04u
#define KOX_Iso14CE_ErrOverflow 0x00014A05u
#define KOX_Iso14CE_ErrInternal 0x00014A06u
#define KOX_Iso14CE_ErrDeselect 0x00014A07u
/** @} */

/** @{ */
/** A reader status of the BlePeriph commands (group 0x4B); see kox_map_errcode_to_desc(). */
#define KOX_BlePeriph_ErrNotEnabled 0x00014B01u
#define KOX_BlePeriph_ErrNotConnected 0x00014B02u
#define KOX_BlePeriph_ErrInvalidCharacteristicNdx 0x00014B03u
#define KOX_BlePeriph_ErrWriteCharacteristic 0x00014B04u
/** @} */

/** @{ */
/** A reader status of the MobileId commands (group 0x4C); see kox_map_errcode_to_desc(). */
#define KOX_MobileId_ErrNoCredential 0x00014C01u
#define KOX_MobileId_ErrProtocol 0x00014C02u
#define KOX_MobileId_ErrAuthentication 0x00014C03u
#define KOX_MobileId_ErrCredentialVersion 0x00014C04u
#define KOX_MobileId_ErrCredentialCmac 0x00014C05u
#define KOX_MobileId_ErrDisabled 0x00014C10u
/** @} */

/** @{ */
/** A reader status of the Mce commands (group 0x4D); see kox_map_errcode_to_desc(). */
#define KOX_Mce_ErrNoTag 0x00014D01u
#define KOX_Mce_ErrDisabled 0x00014D03u
/** @} */

/** @{ */
/** A reader status of the DHWCtrlLegacy commands (group 0xE0); see kox_map_errcode_to_desc(). */
#define KOX_DHWCtrlLegacy_ErrUnknownPort 0x0001E001u
#define KOX_DHWCtrlLegacy_ErrMarshall 0x0001E002u
#define KOX_DHWCtrlLegacy_ErrNoStartupRun 0x0001E003u
#define KOX_DHWCtrlLegacy_ErrNoPowermgr 0x0001E004u
#define KOX_DHWCtrlLegacy_ErrNoProdloader 0x0001E005u
#define KOX_DHWCtrlLegacy_ErrPfid2NotAvailable 0x0001E006u
#define KOX_DHWCtrlLegacy_ErrEepIndex 0x0001E011u
#define KOX_DHWCtrlLegacy_ErrEepVerify 0x0001E012u
#define KOX_DHWCtrlLegacy_ErrEepTimeout 0x0001E013u
#define KOX_DHWCtrlLegacy_ErrDataflash 0x0001E020u
#define KOX_DHWCtrlLegacy_ErrDataflashTimeout 0x0001E021u
#define KOX_DHWCtrlLegacy_ErrDataflashVerify 0x0001E022u
#define KOX_DHWCtrlLegacy_ErrDataflashParam 0x0001E023u
#define KOX_DHWCtrlLegacy_ErrDataflashSpi 0x0001E024u
#define KOX_DHWCtrlLegacy_ErrDataflashFlash 0x0001E025u
#define KOX_DHWCtrlLegacy_ErrAvrProgSpi 0x0001E030u
#define KOX_DHWCtrlLegacy_ErrAvrProgPdi 0x0001E031u
#define KOX_DHWCtrlLegacy_ErrRcAccess 0x0001E040u
#define KOX_DHWCtrlLegacy_ErrNicNoData 0x0001E050u
#define KOX_DHWCtrlLegacy_ErrNicBufferFlow 0x0001E051u
/** @} */

/** @{ */
/** A reader status of the DHWCtrl commands (group 0xE1); see kox_map_errcode_to_desc(). */
#define KOX_DHWCtrl_ErrInvalidIndex 0x0001E101u
#define KOX_DHWCtrl_ErrNotActive 0x0001E102u
#define KOX_DHWCtrl_ErrAlreadyActive 0x0001E103u
#define KOX_DHWCtrl_ErrInvalidParam 0x0001E104u
#define KOX_DHWCtrl_ErrTimeout 0x0001E105u
#define KOX_DHWCtrl_ErrEthFrameTooBig 0x0001E110u
#define KOX_DHWCtrl_ErrUsbNotConnected 0x0001E120u
#define KOX_DHWCtrl_ErrUsbStall 0x0001E121u
#define KOX_DHWCtrl_ErrUsbTransfer 0x0001E122u
#define KOX_DHWCtrl_ErrUsbBufferOverflow 0x0001E123u
#define KOX_DHWCtrl_ErrFlashRange 0x0001E130u
#define KOX_DHWCtrl_ErrFlashWrite 0x0001E131u
#define KOX_DHWCtrl_ErrFlashErase 0x0001E132u
#define KOX_DHWCtrl_ErrHardware 0x0001E1FFu
/** @} */

/** @{ */
/** A reader status of the Main commands (group 0xF0); see kox_map_errcode_to_desc(). */
#define KOX_Main_ErrOutdatedFirmware 0x0001F001u
#define KOX_Main_ErrUnknownVersion 0x0001F002u
#define KOX_Main_ErrInvalidState 0x0001F010u
#define KOX_Main_ErrReadFile 0x0001F011u
#define KOX_Main_ErrInvalidFormat 0x0001F012u
#define KOX_Main_ErrInvalidCustomerKey 0x0001F013u
#define KOX_Main_ErrInvalidConfigSecurityCode 0x0001F014u
#define KOX_Main_ErrInvalidConfigVersion 0x0001F015u
#define KOX_Main_ErrInvalidCmac 0x0001F016u
#define KOX_Main_ErrUpload 0x0001F017u
#define KOX_Main_ErrUnsupportedFirmware 0x0001F018u
#define KOX_Main_ErrAlreadyUpToDate 0x0001F019u
#define KOX_Main_ErrMissingConfigSecurityCode 0x0001F01Au
#define KOX_Main_ErrInvalidEccKey 0x0001F01Bu
#define KOX_Main_ErrVerify 0x0001F01Cu
/** @} */

/** A reader status of the Dbg commands (group 0xF3); see kox_map_errcode_to_desc(). */
#define KOX_Dbg_DbgErrBusy 0x0001F301u

#endif
