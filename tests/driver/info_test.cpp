// The status texts, every one compared with the text legacy applications
// know (their spelling included), and the bounded variants.
#include "kox_driver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Nothing in a row says whether its code is a driver or a reader status, so a row must go into the
// table whose test calls the matching function.
struct Text {
    int status;
    const char *text;
};

// The longest row also fixes a size: the 68 characters for KOX_DRV_BUFFER_TOO_SMALL plus the
// terminator must equal KOX_DRV_ERROR_DESC_SIZE. A longer text here needs that constant to change
// with it.
const Text kDriverTexts[] = {
    {KOX_DRV_OK, "No error occured! Everthing worked out well!"},
    {KOX_DRV_READER_STATUS, "Reader returned a status! Read out the status for further info!"},
    {KOX_DRV_BUSY, "The driver is processing a command!"},
    {KOX_DRV_IDLE, "The driver is waiting for a command!"},
    {KOX_DRV_TIMEOUT, "The reader did not respond within the given or standard timeout!"},
    {KOX_DRV_FRAME_FORMAT, "The reader returned some bytes but no KOX frame"},
    {KOX_DRV_UNEXPECTED_FRAME, "The reader returned a frame but nothing was expected"},
    {KOX_DRV_IO_ERROR, "Something with the interface (Serial, USB) is wrong"},
    {KOX_DRV_BUFFER_TOO_SMALL,
     "The buffer of the driver or the max length given along is too small!"},
    {KOX_DRV_TOO_MANY_HANDLES, "There too many handles open!"},
    {KOX_DRV_OUT_OF_MEMORY, "There is not enough host memory to create a new handle!"},
    {KOX_DRV_INVALID_HANDLE, "The specified handle has no connection!"},
    {KOX_DRV_INVALID_PARAMETER, "The parameters of the last command were did not fit to it!"},
};

// One text can stand under several codes, as for 0x0101, 0x1001 and 0x1301. Similar texts still
// differ in wording: the checksum "is not right" at 0x1002 but "was wrong" at 0x1308, so rows
// cannot be merged by meaning.
const Text kReaderTexts[] = {
    {0x0001, "No more memory available for configuration values!"},
    {0x0002, "There occured an error reading or writing to the configuration EEPROM!"},
    {0x0003, "The configuration value specified was not found in the reader!"},
    {0x0004, "The TLV sector is invalid!"},
    {0x0005, "The value requested cannot be read out!"},
    {0x0101, "There has been detected no card!"},
    {0x0102, "There is no card selected!"},
    {0x0103, "Datatransfere over the HF failed!"},
    {0x0104, "Using the configuration for last request failed!"},
    {0x0105, "Authenticating the specified part of memory on label failed!"},
    {0x0106, "Reading data from label failed!"},
    {0x0107, "Writing data to label failed!"},
    {0x0108, "There has been detected a configuration card and read out!"},
    {0x0301, "There is no file of that name!"},
    {0x0302, "Error while trying to access the file!"},
    {0x0303, "Writing data to file failed!"},
    {0x0304, "Reading data from file failed!"},
    {0x0305, "There is no file opened!"},
    {0x0306, "Reader has no more memory!"},
    {0x1001, "There has been detected no card!"},
    {0x1002, "The CRC checksum is not right!"},
    {0x1004, "Authentication of a block has failed!"},
    {0x1005, "The parity is configured wrong!"},
    {0x1006, "The command code is not known!"},
    {0x1008, "The serial number is wrong!"},
    {0x1009, "Loading key in EEPROM failed!"},
    {0x100A, "An authentication did not take place before!"},
    {0x100B, "HF data transistion error! Bitcount not right!"},
    {0x100C, "HF data transistion error! Bytecount not right!"},
    {0x100F, "Writing to card failed!"},
    {0x1010, "Incrementing data on card failed!"},
    {0x1011, "Decrementing data on card failed!"},
    {0x1012, "Reading from card failed!"},
    {0x1014, "Overflow occured during increment or decrement!"},
    {0x1015, "Transmitting a frame failed!"},
    {0x1017, "The command is not known!"},
    {0x1018, "A collision occured during anticoll!"},
    {0x1019, "RC500 register could not be accessed!"},
    {0x101A, "Error while accessing the bus to the interface!"},
    {0x101B, "A timeout in the mifare layer has been reached!"},
    {0x101D, "The command is not implemented yet!"},
    {0x101E, "An increment or decrement didn't change the value!"},
    {0x1301, "There has been detected no card!"},
    {0x1302, "A collision occured during request!"},
    {0x1303, "Not authenticated for access!"},
    {0x1304, "Datatransfere over the HF failed!"},
    {0x1307, "Transmission of frame failed!"},
    {0x1308, "The CRC checksum was wrong!"},
    {0x1310, "Error while communicating to the reader chip!"},
    {0x1321, "Error while accessing the reader chip EEPROM!"},
    {0x1322, "This card is not supported!"},
    {0x1401, "There has been detected no card!"},
    {0x1402, "A collision occured during request!"},
    {0x1403, "Not authenticated for access!"},
    {0x1404, "Datatransfere over the HF failed!"},
    {0x1407, "Transmission of frame failed!"},
    {0x1408, "The CRC checksum was wrong!"},
    {0x1410, "Error while communicating to the reader chip!"},
    {0x1422, "This card is not supported!"},
    {0x1423, "Accessing the memory failed!"},
    {0x1601, "There has been detected no card!"},
    {0x1602, "A collision occured during request!"},
    {0x1604, "Datatransfere over the HF failed!"},
    {0x1610, "Error while communicating to the reader chip!"},
    {0x1623, "Command not supported or parameters wrong!"},
    {0x2001, "There has been detected no card!"},
    {0x2002, "A collision occured during request!"},
    {0x2004, "Datatransfere over the HF failed!"},
    {0x2010, "Error while communicating to the reader chip!"},
    {0x2020, "Command not supported or parameters wrong!"},
    {0x2023, "Specified parameter value not supported!"},
    {0x2024, "Accessing the memory failed!"},
    {0x2025, "The blocks requested are not equal in size."},
};

// The two defaults differ by one word, "the" before "documentation"; a single shared constant
// would fail one group of tests.
const char kNoDriverText[] = "No description available! Read documentation!";
const char kNoReaderText[] = "No description available! Read the documentation!";

// The X fill leaves no zero byte in the array, so the end of the returned string comes from the
// terminator the call wrote. The 16 spare bytes keep a text slightly longer than the constant
// inside the array, where the comparison can show it.
std::string error_desc(int status) {
    char text[KOX_DRV_ERROR_DESC_SIZE + 16];
    std::memset(text, 'X', sizeof text);
    info_get_error_desc(status, text);
    return text;
}

std::string status_desc(int status) {
    char text[KOX_DRV_STATUS_DESC_SIZE + 16];
    std::memset(text, 'X', sizeof text);
    info_get_status_desc(status, text);
    return text;
}

TEST(ErrorDesc, EveryDriverStatusHasItsText) {
    size_t longest = 0;
    for (const Text &t : kDriverTexts) {
        EXPECT_EQ(error_desc(t.status), t.text) << t.status;
        longest = std::max(longest, std::strlen(t.text));
    }
    // Equality, not an upper limit: a constant that is too large fails as well as one that is too
    // small.
    EXPECT_EQ(longest + 1, size_t(KOX_DRV_ERROR_DESC_SIZE));
}

TEST(ErrorDesc, OtherValuesGetTheDefault) {
    // Negative numbers and both ends of the 32-bit range are in the sample, so a lookup that used
    // the status as an index without a range check can show up here.
    for (int status : {13, 14, 15, -1, 1000, INT32_MIN, INT32_MAX})
        EXPECT_EQ(error_desc(status), kNoDriverText) << status;
}

TEST(StatusDesc, EveryReaderStatusHasItsOwnText) {
    size_t longest = 0;
    for (const Text &t : kReaderTexts) {
        EXPECT_EQ(status_desc(t.status), t.text) << std::hex << t.status;
        longest = std::max(longest, std::strlen(t.text));
    }
    // Only an upper limit fits here: the longest text of this table has 70 characters, while the
    // 74 characters that set the constant belong to low byte 0x41 in the next test.
    EXPECT_LE(longest + 1, size_t(KOX_DRV_STATUS_DESC_SIZE));
}

TEST(StatusDesc, ProtocolStatusesCountByTheLowByteInAnyGroup) {
    // Low bytes 0x40 and 0x41 select their text whatever the higher bytes hold, as 0x1340 and
    // 0x7F0140 show. Other codes must match as a whole: 0x10001 shares its low 16 bits with the
    // listed 0x0001 and still gets the default. 0x0042 shows that the low byte is matched exactly,
    // not as a range.
    const Text rows[] = {
        {0x0041, "KOX Error: Unsufficient memory and/or unsupported parameter(s) or command!"},
        {0x3341, "KOX Error: Unsufficient memory and/or unsupported parameter(s) or command!"},
        {0x1340, "KOX Error: Reader is working! Please wait!"},
        {0x0140, "KOX Error: Reader is working! Please wait!"},
        {0x7F0140, "KOX Error: Reader is working! Please wait!"},
        {0x0081, "KOX Error: Host exceeded character waiting time!"},
        {0x1082, "KOX Error: Invalid command frame received from host!!"},
        {0x2084, "KOX Error: The checksum did not match!"},
        {0x0042, kNoReaderText},
        {0x1305, kNoReaderText},
        {0x0000, kNoReaderText},
        {0x10001, kNoReaderText}, // a listed status with a higher bit set is not listed
        {-1, kNoReaderText},
    };
    for (const Text &t : rows) EXPECT_EQ(status_desc(t.status), t.text) << std::hex << t.status;
    // The longest text of all fills the buffer size exactly.
    EXPECT_EQ(std::strlen(rows[0].text) + 1, size_t(KOX_DRV_STATUS_DESC_SIZE));
}

TEST(StatusDesc, FileNameTooLongReadsAsNoSuchFile) {
    EXPECT_EQ(status_desc(0x0301), "There is no file of that name!");
}

TEST(BoundedDesc, SnprintfRules) {
    const std::string full = "The specified handle has no connection!";
    char text[16];
    std::memset(text, 'X', sizeof text);
    // The result is the full length, 39, although only 15 characters and the terminator fit and
    // the buffer ends up as "The specified h". A result not below the buffer size therefore means
    // that the text was cut.
    EXPECT_EQ(info_get_error_desc_n(KOX_DRV_INVALID_HANDLE, text, sizeof text), int(full.size()));
    EXPECT_EQ(std::string(text), full.substr(0, sizeof text - 1));
    // A null buffer is accepted together with size 0, so a caller can ask for the length first and
    // then provide that many bytes plus one.
    EXPECT_EQ(info_get_error_desc_n(KOX_DRV_INVALID_HANDLE, nullptr, 0), int(full.size()));
    // One byte has room for the terminator alone; the result still counts the 32 characters of the
    // whole text.
    char one[1] = {'X'};
    EXPECT_EQ(info_get_status_desc_n(0x0101, one, 1), 32);
    EXPECT_EQ(one[0], '\0');
    // The exact fit: 74 characters and the terminator fill 75 bytes, so nothing is cut and the
    // bounded and unbounded forms must agree.
    char whole[KOX_DRV_STATUS_DESC_SIZE];
    EXPECT_EQ(info_get_status_desc_n(0x0041, whole, sizeof whole), KOX_DRV_STATUS_DESC_SIZE - 1);
    EXPECT_EQ(status_desc(0x0041), whole);
    char zero[4] = {'Z', 'Z', 'Z', 0};
    EXPECT_EQ(info_get_status_desc_n(0x0101, zero, 0), 32);
    EXPECT_EQ(zero[0], 'Z') << "size 0 writes nothing";
}

TEST(Version, IsFourTwoZero) {
    // Starting from -1 exposes an output that is not written; with 0 as the start, the check of
    // patch would pass without a write.
    int major = -1, minor = -1, patch = -1;
    info_get_version(&major, &minor, &patch);
    EXPECT_EQ(major, 4);
    EXPECT_EQ(minor, 2);
    EXPECT_EQ(patch, 0);
}

} // namespace
