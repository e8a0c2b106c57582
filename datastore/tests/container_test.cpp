// The container codec on in-memory bytes: checksum, header layout, the writer's record
// encoding and the reader's error codes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "datastore/DataFile.h"

using namespace datastore;

namespace {

// Builds a whole container file from an encoded header and the body behind it. Checksum and length
// are taken from data, the uncompressed content, while body is stored as given. A test can
// therefore pass a body that does not decode to data and see which code the reader returns.
std::vector<BYTE> Container(ULONG type, const std::vector<BYTE>& data, ULONG compression,
                            const std::vector<BYTE>& body) {
    sDATAFILE_HEADER header{};
    header.ulType = type;
    header.ulChecksum = DL_CalcChecksum(data.data(), data.size());
    header.ulLength = static_cast<ULONG>(data.size());
    header.ulCompression = compression;
    std::vector<BYTE> bytes(kContainerHeaderBytes);
    EncodeHeader(header, bytes.data());
    bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
}

// A record header has eight bytes: the kind, the value a run repeats, two zeros and the count as a
// little-endian word from byte 4. For 'B' the caller appends the literal bytes itself.
std::vector<BYTE> Record(char kind, BYTE value, ULONG count) {
    std::vector<BYTE> r = {static_cast<BYTE>(kind), value, 0, 0, 0, 0, 0, 0};
    StoreLE32(r.data() + 4, count);
    return r;
}

std::vector<BYTE> Cat(std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The records of an encoded body as "B32 C68" for readable expectations.
std::string Describe(const std::vector<BYTE>& body) {
    std::string out;
    std::size_t at = 0;
    while (at + 8 <= body.size()) {
        ULONG count = LoadLE32(body.data() + at + 4);
        if (!out.empty()) out += ' ';
        out += static_cast<char>(body[at]) + std::to_string(count);
        // Only 'B' records carry bytes behind their header, so only their count is skipped. "B32
        // C68" takes 8 + 32 + 8 = 48 bytes. A count that overshoots, or a rest of fewer than eight
        // bytes, leaves at different from the size and gets the trailing mark.
        at += 8 + (body[at] == 'B' ? count : 0);
    }
    if (at != body.size()) out += " <trailing>";
    return out;
}

// The size of buffer is the capacity offered to the reader, so the caller sizes it before the
// call.
eReturnCode ReadBytes(const std::vector<BYTE>& file, ULONG expectedType, std::vector<BYTE>* buffer,
                      bool skipChecksum = false, bool allowShort = false) {
    CMemorySource source(file.data(), file.size());
    sDATAFILE_HEADER header{};
    return ReadContainer(source, expectedType, buffer->data(), static_cast<ULONG>(buffer->size()), skipChecksum,
                         allowShort, &header);
}

// Passes reads on to an in-memory source until the given number has been served, then reports a
// failed read. m_inner points into m_bytes, so m_bytes has to stay declared before it: members are
// initialised in the order of their declaration.
class FailingSource : public IByteSource {
public:
    explicit FailingSource(std::vector<BYTE> bytes, std::size_t failAfterReads)
        : m_bytes(std::move(bytes)), m_inner(m_bytes.data(), m_bytes.size()), m_left(failAfterReads) {}
    bool Read(void* buffer, DWORD n, DWORD* got) override {
        // With 0 the first read fails, with 1 the second. The failing call also decrements, which
        // wraps the unsigned counter to its maximum, so reads after it reach the inner source
        // again.
        if (m_left-- == 0) {
            *got = 0;
            return false;
        }
        return m_inner.Read(buffer, n, got);
    }

private:
    std::vector<BYTE> m_bytes;
    CMemorySource m_inner;
    std::size_t m_left;
};

}  // namespace

TEST(Checksum, SumsLittleEndianWordsAndIgnoresTrailingBytes) {
    const BYTE data[] = {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x00, 0x00, 0x80, 0x7F, 0x7F, 0x7F};
    // 1 + 0xFFFFFFFF wraps to 0; + 0x80000002; the last three bytes do not count.
    EXPECT_EQ(DL_CalcChecksum(data, sizeof(data)), 0x80000002u);
    // Three bytes hold no whole word, so the sum stays at its start value.
    EXPECT_EQ(DL_CalcChecksum(data, 3), 0u);
}

TEST(ContainerHeader, FieldsAreLittleEndianAtTheirOffsets) {
    sDATAFILE_HEADER header{};
    header.ulType = 4;
    header.ulChecksum = 0x11223344;
    header.ulLength = 480000;
    header.ulCompression = kCompressionComp;
    BYTE bytes[kContainerHeaderBytes];
    // The filling makes a byte that EncodeHeader leaves unwritten show up in the comparison, above
    // all in the tail that has to be zero.
    std::memset(bytes, 0xEE, sizeof(bytes));
    EncodeHeader(header, bytes);
    // 480000 is 0x00075300, hence 00 53 07 00 from offset 8.
    const BYTE expected[kContainerHeaderBytes] = {4,    0,    0,    0,    0x44, 0x33, 0x22, 0x11, 0x00, 0x53, 0x07,
                                                  0x00, 'C',  'O',  'M',  'P',  0,    0,    0,    0,    0,    0,
                                                  0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof(bytes)));
}

TEST(CompressedEncoding, RecordsFollowPrefixAndMinimumRun) {
    // literalPrefix is the K and minRun the R of the case names. The first K bytes stay literal;
    // behind them a stretch of equal bytes becomes a 'C' record only from R bytes on.
    struct Case {
        const char* what;
        std::vector<BYTE> data;
        unsigned literalPrefix;
        unsigned minRun;
        std::string records;
    };
    std::vector<BYTE> mixed(10, 7);
    mixed.insert(mixed.end(), 70, 0);
    mixed.push_back(9);
    std::vector<BYTE> twoRuns(64, 1);
    twoRuns.insert(twoRuns.end(), 64, 2);
    // The three words fill bytes 0 to 11, inside the 32-byte prefix, so the rest is one run of
    // zeros. The expected records add up to 32 + 65512 = 65544 bytes, the size of a part list.
    std::vector<BYTE> partList(kPartListBytes, 0);
    StoreLE32(partList.data(), 3);
    StoreLE32(partList.data() + 4, 1);
    StoreLE32(partList.data() + 8, 2);
    // K 100 for 100 bytes leaves nothing to scan, whereas K 200 lies beyond the data and counts as
    // 0. In mixed the ten sevens are too few for R 64, the 70 zeros make a run and the single 9
    // ends as a literal.
    const Case cases[] = {
        {"100 zeros, K 0", std::vector<BYTE>(100, 0), 0, 64, "C100"},
        {"100 zeros, K 32", std::vector<BYTE>(100, 0), 32, 64, "B32 C68"},
        {"63 equal bytes stay literal", std::vector<BYTE>(63, 5), 0, 64, "B63"},
        {"K beyond the data scans from 0", std::vector<BYTE>(100, 0), 200, 64, "C100"},
        {"K equal to the length keeps all literal", std::vector<BYTE>(100, 0), 100, 64, "B100"},
        {"literal, run, short tail", mixed, 0, 64, "B10 C70 B1"},
        {"run, run", twoRuns, 0, 64, "C64 C64"},
        {"short run below R=4 literal", {1, 1, 1, 2, 2, 2, 2}, 0, 4, "B3 C4"},
        {"empty data", {}, 0, 4, ""},
        {"part list K 32 R 64", partList, 32, 64, "B32 C65512"},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> body;
        ASSERT_EQ(EncodeCompressed(c.data.data(), static_cast<ULONG>(c.data.size()), c.literalPrefix, c.minRun, &body),
                  RET_OK)
            << c.what;
        EXPECT_EQ(Describe(body), c.records) << c.what;
        // A value that none of the cases contains, so bytes the reader does not write cannot pass
        // for decoded ones.
        std::vector<BYTE> back(c.data.size(), 0xAB);
        EXPECT_EQ(ReadBytes(Container(1, c.data, kCompressionComp, body), 1, &back), RET_OK) << c.what;
        EXPECT_EQ(back, c.data) << c.what;
    }
}

TEST(CompressedEncoding, RefusesMinimumRunBelowFour) {
    std::vector<BYTE> body;
    const BYTE data[8] = {};
    EXPECT_EQ(EncodeCompressed(data, sizeof(data), 0, 3, &body), RET_OUT_OF_RANGE);
}

TEST(ContainerRead, ResultCodes) {
    const std::vector<BYTE> data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const std::vector<BYTE> plain = Container(4, data, kCompressionPlain, data);
    std::vector<BYTE> badChecksum = plain;
    // Byte 4 is the lowest byte of the stored checksum; the data themselves stay intact.
    badChecksum[4] ^= 1;
    auto compressed = [&](std::vector<BYTE> body) { return Container(1, data, kCompressionComp, body); };
    std::vector<BYTE> literal10 = Cat({Record('B', 0, 10), data});

    struct Case {
        const char* what;
        std::vector<BYTE> file;
        ULONG expectedType;
        std::size_t capacity;
        bool allowShort;
        eReturnCode rc;
    };
    // The code tells where a file ends too early: inside the file header or a record header it is
    // RET_CHECK_FAILED, inside plain or literal data RET_OUT_OF_RANGE. A record of 11 bytes for a
    // capacity of 10 gives RET_TOO_LARGE, but a header length above the capacity gives
    // RET_OUT_OF_RANGE.
    const Case cases[] = {
        {"plain", plain, 4, 10, false, RET_OK},
        {"any type accepted with 0", plain, 0, 10, false, RET_OK},
        {"type 4 read as 1", plain, 1, 10, false, RET_WRONG_TYPE},
        {"part list read as TOC", compressed(literal10), 4, 10, false, RET_WRONG_TYPE},
        {"header cut short", std::vector<BYTE>(plain.begin(), plain.begin() + 20), 4, 10, false, RET_CHECK_FAILED},
        {"empty file", {}, 4, 10, false, RET_CHECK_FAILED},
        {"capacity below length", plain, 4, 9, false, RET_OUT_OF_RANGE},
        {"plain data short", std::vector<BYTE>(plain.begin(), plain.end() - 1), 4, 10, false, RET_OUT_OF_RANGE},
        {"checksum wrong", badChecksum, 4, 10, false, RET_CHECKSUM},
        {"compressed", compressed(literal10), 1, 10, false, RET_OK},
        {"unknown record kind", compressed(Cat({Record('X', 0, 10), data})), 1, 10, false, RET_CHECK_FAILED},
        {"record header short", compressed(Cat({Record('B', 0, 4), {1, 2, 3, 4}, {'C', 0, 0}})), 1, 10, false,
         RET_CHECK_FAILED},
        {"record beyond capacity", compressed(Cat({Record('C', 0, 11)})), 1, 10, false, RET_TOO_LARGE},
        {"literal short", compressed(Cat({Record('B', 0, 10), {1, 2, 3}})), 1, 10, false, RET_OUT_OF_RANGE},
        {"records end before the length", compressed(Cat({Record('B', 0, 4), {1, 2, 3, 4}})), 1, 10, false,
         RET_CHECK_FAILED},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> buffer(c.capacity);
        EXPECT_EQ(ReadBytes(c.file, c.expectedType, &buffer, false, c.allowShort), c.rc) << c.what;
    }
}

TEST(ContainerRead, ShortPlainDataAcceptedWhenAllowedAndChecksumSkippable) {
    const std::vector<BYTE> data = {1, 0, 0, 0, 2, 0, 0, 0};
    std::vector<BYTE> file = Container(4, data, kCompressionPlain, data);
    file.resize(file.size() - 4);  // the second word is lost
    std::vector<BYTE> buffer(8, 0);
    // The header holds the sum of both words, 1 + 2 = 3, and the remaining word gives 1. Allowing
    // short data therefore does not help until the checksum is skipped as well.
    EXPECT_EQ(ReadBytes(file, 4, &buffer, false, true), RET_CHECKSUM);
    EXPECT_EQ(ReadBytes(file, 4, &buffer, true, true), RET_OK);
    EXPECT_EQ(buffer, (std::vector<BYTE>{1, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ContainerRead, ReadFailuresGive408) {
    const std::vector<BYTE> data(16, 3);
    std::vector<BYTE> body;
    // Sixteen equal bytes become a single record, so the reader's second read already belongs to
    // the body.
    ASSERT_EQ(EncodeCompressed(data.data(), 16, 0, 4, &body), RET_OK);
    const std::vector<BYTE> file = Container(1, data, kCompressionComp, body);
    for (std::size_t failAt : {0u, 1u}) {  // the header read, the first record read
        FailingSource source(file, failAt);
        std::vector<BYTE> buffer(16);
        sDATAFILE_HEADER header{};
        // A read that fails is told apart from a source that merely ends, which gives the codes of
        // the cases above.
        EXPECT_EQ(ReadContainer(source, 1, buffer.data(), 16, false, false, &header), RET_FAILED) << failAt;
    }
}
