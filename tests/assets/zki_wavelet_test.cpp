/*
 * Tests the wavelet side of the zki reader, from single bits up to whole images. The bit-level
 * tests feed packBits strings to a WaveletReader, first bit lowest, and check the decoded delta
 * values and the reader's bitPos; the lookup tests check which malformed codes DeltaLookup
 * rejects. The stream tests build images either by hand or through makeLevels and encode, which
 * give the expected level bytes and a payload from the test encoder. zkiFile wraps a payload in a
 * header and parseZki decodes it. Results are compared byte for byte, and shortened, bit-flipped
 * and oversized inputs must end in the named errors.
 */
#include "assets/zki.hpp"
#include "assets/zki_wavelet.hpp"
#include "support/zki_wavelet_encoder.hpp"
#include "support/zki_writer.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>

namespace zki_wavelet_test {

using tlm::assets::DeltaCode;
using tlm::assets::DeltaEntry;
using tlm::assets::DeltaLookup;
using tlm::assets::WaveletReader;
using tlm::assets::ZkiFormat;
using tlm::test::byteSpan;
using tlm::test::packBits;
using Bytes = std::vector<uint8_t>;

constexpr uint8_t kSingleLevel = 2;
constexpr uint8_t kCube = 4;

// The reader keeps a pointer into bytes, so the string must outlive it; every caller below keeps
// it in a named local.
WaveletReader readerOver(const std::string& bytes) {
    return WaveletReader{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, 0};
}

// Any code other than 'A' or 'B' selects code C.
const DeltaLookup& lookupFor(char code) {
    return code == 'A' ? tlm::assets::lookupA() : code == 'B' ? tlm::assets::lookupB() : tlm::assets::lookupC();
}

// Writes count bits of n, lowest first, matching the order in which the reader takes stream bits:
// bitsOf(6, 4) is "0110".
std::string bitsOf(unsigned n, int count) {
    std::string bits;
    for (int i = 0; i < count; ++i) bits += ((n >> i) & 1) ? '1' : '0';
    return bits;
}

// Returns the what() text of any std::exception that run throws, or "(no error)" when it returns;
// other thrown types pass through.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(WaveletCode, ReadsLiteralBitStrings) {
    struct Case {
        char code;
        std::string bits;
        int value;
    };
    // Escape cases add a fixed-width field, lowest bit first, and subtract a bias: in code A the
    // nine-bit field 300 gives 300 - 255 = 45, and in code B the ten-bit field 1023 gives 1023 -
    // 510 = 513.
    const Case cases[] = {
        {'A', "100", 0},
        {'A', "11100", 1},
        {'A', "11101", -1},
        {'A', "101100101001", -89},
        {'A', "001111" + bitsOf(0, 9), -255},
        {'A', "001111" + bitsOf(255, 9), 0},
        {'A', "001111" + bitsOf(511, 9), 256},
        {'A', "001111" + bitsOf(300, 9), 45},
        {'B', "11", 0},
        {'B', "010", 1},
        {'B', "101000000101", -39},
        {'B', "0001011" + bitsOf(0, 10), -510},
        {'B', "0001011" + bitsOf(1023, 10), 513},
        {'C', "1", 0},
        {'C', "0100", 1},
        {'C', "00110", 2},
        {'C', "0010101111", -128},
        {'C', "0111001010" "0", 64},
        {'C', "0000" + bitsOf(0, 9), -255},
        {'C', "0000" + bitsOf(511, 9), 256},
    };
    for (const Case& c : cases) {
        // Trailing ones show that the reader stops at the end of the code.
        const std::string bytes = packBits(c.bits + "111111111111");
        WaveletReader reader = readerOver(bytes);
        EXPECT_EQ(reader.delta(lookupFor(c.code)), c.value) << c.code << " " << c.bits;
        // bitPos must equal the code's length, so none of the twelve trailing ones was consumed.
        EXPECT_EQ(reader.bitPos, c.bits.size()) << c.code << " " << c.bits;
    }
}

TEST(WaveletCode, EncoderAndDecoderAgreeOnEveryValue) {
    struct Range {
        char code;
        int low, high;
    };
    // Each range is exactly what the escape field spans: nine bits give 0..511, less 255 for
    // -255..256 in A and C; ten bits give 0..1023, less 510 for -510..513 in B.
    for (const Range r : {Range{'A', -255, 256}, Range{'B', -510, 513}, Range{'C', -255, 256}}) {
        std::string stream;
        for (int v = r.low; v <= r.high; ++v) stream += tlm::test::detailBits(r.code, v);
        const std::string bytes = packBits(stream);
        WaveletReader reader = readerOver(bytes);
        // Values come back in the order they were encoded; after one mismatch every later read
        // would be out of step, hence ASSERT.
        for (int v = r.low; v <= r.high; ++v) ASSERT_EQ(reader.delta(lookupFor(r.code)), v) << r.code;
        // The final position shows that no code was read longer or shorter than the encoder wrote
        // it.
        EXPECT_EQ(reader.bitPos, stream.size());
    }
}

TEST(WaveletCode, BitsComeFromTheLowestBitUp) {
    // 0x05 is 00000101, read from its low bit as 10100000; 0x80 yields seven zeros and then a one.
    const std::string bytes("\x05\x80", 2);
    WaveletReader reader = readerOver(bytes);
    std::string bits;
    for (int i = 0; i < 16; ++i) bits += reader.bit() ? '1' : '0';
    EXPECT_EQ(bits, "1010000000000001");
    // The seventeenth bit lies past both bytes.
    EXPECT_EQ(errorOf([&] { reader.bit(); }), "zki: truncated wavelet data");
}

TEST(WaveletCode, ReadingPastTheEndIsTruncated) {
    struct Case {
        std::string bits;  // whole stream, padded with zeros to full bytes
        int reads;         // detail values in code C that fit
    };
    // "0000" is C's escape: it needs nine more bits. "1" alone is 0.
    const Case cases[] = {
        {"11111111", 8},
        {"00001111", 0},
        {"1111" "0000" "11111111", 4},
    };
    for (const Case& c : cases) {
        const std::string bytes = packBits(c.bits);
        WaveletReader reader = readerOver(bytes);
        // In the last case four zeros are read, then the escape "0000" finds only eight of its
        // nine field bits, so the fifth read fails.
        for (int i = 0; i < c.reads; ++i) reader.delta(tlm::assets::lookupC());
        EXPECT_EQ(errorOf([&] { reader.delta(tlm::assets::lookupC()); }), "zki: truncated wavelet data") << c.bits;
    }
}

TEST(WaveletCode, LookupBuilderGuardsItsCodes) {
    // Entries pair a magnitude with a prefix; a nonzero magnitude gets a sign bit after its
    // prefix, 0 for plus and 1 for minus, while magnitude 0 has none.
    const DeltaEntry good[] = {{0, "1"}, {1, "01"}};  // "1", "010", "011", escape "00"
    const DeltaEntry empty[] = {{0, ""}};
    const DeltaEntry tooLong[] = {{0, "1000000000000"}};
    const DeltaEntry notBinary[] = {{0, "12"}};
    const DeltaEntry overlap[] = {{0, "1"}, {1, "10"}};
    const DeltaEntry gap[] = {{0, "1"}};
    struct Case {
        DeltaCode code;
        const char* message;
    };
    // The trailing numbers are the escape's field width and the bias subtracted from it; a zero
    // width is bad, escape "0" is a prefix of "010" and "011", and with only "1" and escape "01"
    // no code starts with "00".
    const Case cases[] = {
        {{good, 2, "00", 4, 8}, "(no error)"},
        {{empty, 1, "0", 4, 8}, "zki: bad wavelet code"},
        {{tooLong, 1, "0", 4, 8}, "zki: bad wavelet code"},
        {{notBinary, 1, "0", 4, 8}, "zki: bad wavelet code"},
        {{good, 2, "00", 0, 8}, "zki: bad wavelet code"},
        {{overlap, 2, "0", 4, 8}, "zki: wavelet code is not prefix-free"},
        {{good, 2, "0", 4, 8}, "zki: wavelet code is not prefix-free"},
        {{gap, 1, "01", 4, 8}, "zki: wavelet code is incomplete"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { DeltaLookup lookup(c.code); }), c.message) << c.message;
    }

    const DeltaLookup lookup(DeltaCode{good, 2, "00", 4, 8});
    // Index bits are the next stream bits, first bit lowest: "010" is index 0b010 = 2.
    EXPECT_EQ(lookup.value[0b010], 1);
    EXPECT_EQ(lookup.length[0b010], 3);
    EXPECT_EQ(lookup.value[0b110], -1);
    // Every index whose two low bits are 0 matches the escape, so the third bit of 0b100 stays
    // unread and the length is 2.
    EXPECT_EQ(lookup.value[0b100], DeltaLookup::kEscape);
    EXPECT_EQ(lookup.length[0b100], 2);
    const std::string bytes = packBits("00" + bitsOf(3, 4));
    WaveletReader reader = readerOver(bytes);
    // Escape "00" then the four-bit field 3 gives 3 - 8 = -5.
    EXPECT_EQ(reader.delta(lookup), 3 - 8);
}

TEST(WaveletStream, Literal2x2WithItsMipChain) {
    // 1x1 raw byte 0x80; then refinement 0, bit 1 and the code C values +1, 0, -2.
    const std::string payload = "\x80" + packBits("0" "1" "0100" "1" "00111");
    // Format 9 takes one byte per pixel, so the 2x2 level holds four bytes and the 1x1 level one.
    const std::string file = tlm::test::zkiFile(9, 0, 2, 2, payload);
    const auto image = tlm::assets::parseZki(byteSpan(file));
    // levels[0] is the full 2x2 level and levels[1] the 1x1 top that the stream carries first as a
    // raw byte.
    ASSERT_EQ(image.levels.size(), 2u);
    EXPECT_EQ(Bytes(image.levels[1].faces[0].begin(), image.levels[1].faces[0].end()), (Bytes{0x80}));
    EXPECT_EQ(Bytes(image.levels[0].faces[0].begin(), image.levels[0].faces[0].end()), (Bytes{128, 129, 128, 126}));
    // Each one-byte value becomes a grey RGBA pixel with alpha 255.
    EXPECT_EQ(tlm::assets::decodeToRgba(image, 0, 0),
              (Bytes{128, 128, 128, 255, 129, 129, 129, 255, 128, 128, 128, 255, 126, 126, 126, 255}));
    ASSERT_NE(image.storage, nullptr);
    // Storage holds the levels smallest first, the reverse of their index order.
    EXPECT_EQ(*image.storage, (Bytes{0x80, 128, 129, 128, 126}));
}

TEST(WaveletStream, Literal4x4SingleLevelRefinesAZeroLowBand) {
    // With the single-level flag a 4x4 image stores no smaller level: the refinement bit is
    // followed by four code C values for the 2x2 low band, then an r bit and three details for
    // each 2x2 block in turn.
    const std::string bits = std::string("1")          // refinement
                             + "011101" "0"            // +5
                             + "01101" "1"             // -3
                             + "0111001010" "0"        // +64
                             + "011001011" "0"         // +127
                             + "0" "1" "1" "1"         // block (0,0): r 0, details 0
                             + "1" "1" "1" "1"         // block (1,0): r 1
                             + "0" "1" "1" "1" + "0" "1" "1" "1";
    const std::string file = tlm::test::zkiFile(10, kSingleLevel, 4, 4, packBits(bits));
    const auto image = tlm::assets::parseZki(byteSpan(file));
    const auto face = image.levels[0].faces[0];
    // -3 is stored modulo 256 as 253; block (1,0), the top-right one, has r set and comes out 254,
    // 253, 253, 253.
    EXPECT_EQ(Bytes(face.begin(), face.end()),
              (Bytes{5, 5, 254, 253, 5, 5, 253, 253, 64, 64, 127, 127, 64, 64, 127, 127}));
    const Bytes rgba = tlm::assets::decodeToRgba(image, 0, 0);
    // Pixel 2 holds 254 and comes out white with alpha 254, so format 10 decodes its byte as
    // alpha.
    EXPECT_EQ(Bytes(rgba.begin() + 8, rgba.begin() + 12), (Bytes{255, 255, 255, 254}));
}

// Wanted levels for a round trip: random bytes, or a chain in which each level above a
// coded one is the rounded average of its 2x2 blocks (decodable without refinement).
std::vector<std::string> makeLevels(uint8_t format, int width, int height, int levelCount, int faces, bool averaged,
                                    uint32_t seed) {
    std::mt19937 rng(seed);
    const size_t bpp = tlm::test::waveletPixelBytes(format);
    std::vector<std::string> levels;
    for (int k = 0; k < levelCount; ++k) {
        // Level k is width >> k by height >> k, never below 1: a 16x1 image gives 16x1, 8x1, 4x1,
        // 2x1, 1x1.
        const size_t w = std::max(1, width >> k), h = std::max(1, height >> k);
        std::string level(w * h * bpp * faces, '\0');
        // Random bytes are drawn even when averaging replaces them, so each level's draws stay at
        // the same place in the sequence.
        for (char& c : level) c = static_cast<char>(rng() & 0xFF);
        if (averaged && k > 0) {
            const size_t pw = std::max(1, width >> (k - 1)), ph = std::max(1, height >> (k - 1));
            // Only a parent with even sides is averaged; otherwise the level stays random.
            if (pw % 2 == 0 && ph % 2 == 0) level = tlm::test::averagedLevel(levels.back(), pw, ph, faces, bpp);
        }
        if (format == tlm::test::kWavRgb24) {
            // Byte 3 of every four-byte Rgb24 pixel is forced to 255, the alpha the decoder must
            // reproduce.
            for (size_t i = 3; i < level.size(); i += 4) level[i] = '\xFF';
        }
        levels.push_back(level);
    }
    return levels;
}

struct RoundTrip {
    uint8_t format;
    int16_t width, height;
    uint8_t flags;
    bool averaged;
};

std::string describe(const RoundTrip& c) {
    return std::string(tlm::assets::formatName(static_cast<ZkiFormat>(c.format))) + " " + std::to_string(c.width) +
           "x" + std::to_string(c.height) + " flags " + std::to_string(c.flags) +
           (c.averaged ? " averaged" : " random");
}

// The 6x6 entries are single level because their 3x3 child would be rejected as odd, as
// RejectsBadLayoutsAndFormats shows.
const RoundTrip kRoundTrips[] = {
    {tlm::test::kWavL8, 2, 2, 0, false},           {tlm::test::kWavL8, 4, 4, kSingleLevel, false},
    {tlm::test::kWavL8, 16, 1, 0, false},          {tlm::test::kWavL8, 6, 6, kSingleLevel, false},
    {tlm::test::kWavA8, 8, 8, 0, true},            {tlm::test::kWavA8, 1, 1, 0, false},
    {tlm::test::kWavLa8, 4, 16, 0, false},         {tlm::test::kWavLa8, 8, 4, 0, true},
    {tlm::test::kWavArgb32, 2, 2, 0, false},       {tlm::test::kWavArgb32, 16, 16, 0, false},
    {tlm::test::kWavArgb32, 16, 8, 0, true},       {tlm::test::kWavArgb32, 16, 1, 0, false},
    {tlm::test::kWavArgb32, 6, 6, kSingleLevel, false},
    {tlm::test::kWavRgb24, 8, 8, 0, false},        {tlm::test::kWavRgb24, 4, 4, kSingleLevel, true},
    {tlm::test::kWavRgb24, 1, 4, 0, false},        {tlm::test::kWavL8, 4, 4, kCube, false},
    {tlm::test::kWavArgb32, 4, 2, kCube | kSingleLevel, false},
};

struct Encoded {
    std::vector<std::string> levels;
    tlm::test::WaveletPayload payload;
    int faces;
};

Encoded encode(const RoundTrip& c, uint32_t seed) {
    // A full chain has zkiFullLevelCount levels and a cube has six faces, laid out face after face
    // in each level string.
    const int levelCount = (c.flags & kSingleLevel) ? 1 : tlm::assets::zkiFullLevelCount(c.width, c.height);
    const int faces = (c.flags & kCube) ? 6 : 1;
    Encoded e{makeLevels(c.format, c.width, c.height, levelCount, faces, c.averaged, seed), {}, faces};
    e.payload = tlm::test::encodeWaveletPayload(c.format, c.width, c.height, faces, e.levels);
    return e;
}

TEST(WaveletStream, RoundTripsEncodedImages) {
    // Each case gets its own seed, so the data differ between cases but repeat between runs.
    uint32_t seed = 1;
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(describe(c));
        const Encoded e = encode(c, seed++);
        const std::string file = tlm::test::zkiFile(c.format, c.flags, c.width, c.height, e.payload.bytes);
        const auto image = tlm::assets::parseZki(byteSpan(file));
        ASSERT_EQ(image.levels.size(), e.levels.size());
        ASSERT_EQ(image.faceCount, e.faces);
        const size_t bpp = tlm::test::waveletPixelBytes(c.format);
        for (size_t k = 0; k < e.levels.size(); ++k) {
            const auto& level = image.levels[k];
            const size_t faceBytes = size_t(level.width) * size_t(level.height) * bpp;
            for (int f = 0; f < e.faces; ++f) {
                const auto face = level.faces[f];
                // Face f of level k is the f-th faceBytes slice of the expected level string.
                ASSERT_EQ(std::string(face.begin(), face.end()), e.levels[k].substr(f * faceBytes, faceBytes))
                    << "level " << k << " face " << f;
                // Faces point into the shared decoded bytes.
                EXPECT_GE(face.data(), image.storage->data());
                EXPECT_LE(face.data() + face.size(), image.storage->data() + image.storage->size());
            }
        }
        // Bytes after the last level are ignored.
        const std::string longer = file + "\xFF\x00\xFF";
        // Three extra bytes must leave the decoded bytes unchanged.
        EXPECT_EQ(*tlm::assets::parseZki(byteSpan(longer)).storage, *image.storage);

        // The coded levels of an averaged chain need no refinement; random ones do.
        const bool anyCoded = e.payload.streamBits > 0;
        // A single level has no parent to average from, and random levels don't match their
        // parent's averages, so both need refinement once any stream bits exist.
        const bool needsBase = (c.flags & kSingleLevel) != 0 || !c.averaged;
        if (anyCoded) {
            EXPECT_EQ(e.payload.refinedFaces > 0, needsBase);
        }
    }
}

TEST(WaveletStream, Rgb24AlwaysHasOpaqueAlpha) {
    for (const RoundTrip& c : kRoundTrips) {
        if (c.format != tlm::test::kWavRgb24) continue;
        const Encoded e = encode(c, 99);
        const std::string file = tlm::test::zkiFile(c.format, c.flags, c.width, c.height, e.payload.bytes);
        const auto image = tlm::assets::parseZki(byteSpan(file));
        // Every fourth stored byte, the alpha, is 255 in all levels.
        for (size_t i = 3; i < image.storage->size(); i += 4) ASSERT_EQ((*image.storage)[i], 255) << describe(c);
        const Bytes rgba = tlm::assets::decodeToRgba(image, 0, 0);
        const auto face = image.levels[0].faces[0];
        for (size_t i = 0; i < rgba.size(); i += 4) {
            // decodeToRgba swaps bytes 0 and 2 of each stored pixel into RGBA order and keeps
            // alpha at 255.
            ASSERT_EQ(rgba[i], face[i + 2]);
            ASSERT_EQ(rgba[i + 2], face[i]);
            ASSERT_EQ(rgba[i + 3], 255);
        }
    }
}

TEST(WaveletStream, EveryShortenedPayloadIsTruncated) {
    uint32_t seed = 50;
    for (const RoundTrip& c : kRoundTrips) {
        SCOPED_TRACE(describe(c));
        const Encoded e = encode(c, seed++);
        const std::string& payload = e.payload.bytes;
        // The encoder writes no padding byte: the last byte holds bits of the last code.
        EXPECT_EQ(payload.size(), e.payload.rawBytes + (e.payload.streamBits + 7) / 8);
        // Every prefix, the empty one included, must fail as truncated and never decode or fail
        // otherwise.
        for (size_t size = 0; size < payload.size(); ++size) {
            const std::string file = tlm::test::zkiFile(c.format, c.flags, c.width, c.height, payload.substr(0, size));
            ASSERT_EQ(errorOf([&] { tlm::assets::parseZki(byteSpan(file)); }), "zki: truncated wavelet data")
                << size << " of " << payload.size();
        }
    }
}

TEST(WaveletStream, DamagedStreamsDecodeOrFailCleanly) {
    const RoundTrip cases[] = {
        {tlm::test::kWavArgb32, 8, 8, 0, false},
        {tlm::test::kWavRgb24, 4, 4, kSingleLevel, false},
        {tlm::test::kWavLa8, 4, 8, 0, true},
        {tlm::test::kWavL8, 4, 4, kCube, false},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(describe(c));
        const Encoded e = encode(c, 7);
        // Flipping one bit can change the length of a code, so the rest of the stream may be read
        // out of step.
        for (size_t bit = 0; bit < e.payload.bytes.size() * 8; ++bit) {
            std::string damaged = e.payload.bytes;
            damaged[bit / 8] = static_cast<char>(damaged[bit / 8] ^ (1 << (bit % 8)));
            const std::string file = tlm::test::zkiFile(c.format, c.flags, c.width, c.height, damaged);
            try {
                const auto image = tlm::assets::parseZki(byteSpan(file));
                size_t expected = 0;
                for (const std::string& level : e.levels) expected += level.size();
                // A decode that succeeds must still produce every level at full size, and Rgb24
                // alpha stays 255 whatever the stream holds.
                ASSERT_EQ(image.storage->size(), expected);
                if (c.format == tlm::test::kWavRgb24) {
                    for (size_t i = 3; i < expected; i += 4) ASSERT_EQ((*image.storage)[i], 255);
                }
            } catch (const std::runtime_error& error) {
                // Only a runtime_error with the truncation message is accepted; any other
                // exception escapes and fails the test.
                ASSERT_EQ(std::string(error.what()), "zki: truncated wavelet data");
            }
        }
    }
}

TEST(WaveletStream, RejectsBadLayoutsAndFormats) {
    const std::string oneByte("\x10", 1);
    struct Case {
        std::function<void()> run;
        const char* message;
    };
    const Case cases[] = {
        // 6x6 with its chain: 6x6, 3x3, 1x1; the 3x3 level cannot be coded.
        {[&] { tlm::assets::parseZki(byteSpan(tlm::test::zkiFile(9, 0, 6, 6, "\x10\xFF\xFF\xFF\xFF"))); },
         "zki: odd wavelet level size"},
        {[&] { tlm::assets::parseZki(byteSpan(tlm::test::zkiFile(6, kSingleLevel, 6, 10, std::string(64, '\xFF')))); },
         "zki: truncated wavelet data"},
        {[&] { tlm::assets::decodeWaveletStream(byteSpan(oneByte), ZkiFormat::L8, 1, 1, 1, 1); },
         "zki: not a wavelet format"},
        {[&] { tlm::assets::decodeWaveletStream(byteSpan(oneByte), ZkiFormat::DXT1, 1, 1, 1, 1); },
         "zki: not a wavelet format"},
        // A damaged header must not allocate or loop for gigabytes it could never fill.
        {[&] { tlm::assets::decodeWaveletStream(byteSpan(oneByte), ZkiFormat::WaveletARGB32, 8192, 8192, 14, 6); },
         "zki: truncated wavelet data"},
        {[&] { tlm::assets::decodeWaveletStream(byteSpan(oneByte), ZkiFormat::WaveletL8, 1, 1, 2000000000, 1); },
         "zki: truncated wavelet data"},
        {[&] { tlm::assets::decodeWaveletStream(byteSpan(oneByte), ZkiFormat::WaveletL8, 16384, 16384, 1, 1); },
         "zki: image too large"},
        {[&] { tlm::assets::decodeWaveletStream(byteSpan(oneByte), ZkiFormat::WaveletL8, 8192, 8192, 1, 1000); },
         "zki: image too large"},
    };
    // The last two arguments of decodeWaveletStream are level count and face count: 14 is the full
    // chain of 8192, 6 a cube, and 8192 * 8192 * 4 * 6 bytes would be 1.5 GiB from a one-byte
    // payload.
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.run), c.message) << c.message;

    // Here the exception type is checked rather than its text.
    EXPECT_THROW(tlm::assets::decodeWaveletStream(byteSpan(oneByte), ZkiFormat::ARGB32, 1, 1, 1, 1),
                 std::invalid_argument);
    // A zero level count or face count gives an empty result instead of an error.
    EXPECT_TRUE(tlm::assets::decodeWaveletStream(byteSpan(oneByte), ZkiFormat::WaveletL8, 1, 1, 0, 1).empty());
    EXPECT_TRUE(tlm::assets::decodeWaveletStream(byteSpan(oneByte), ZkiFormat::WaveletL8, 1, 1, 1, 0).empty());
    // A 1x1 single-level single-face L8 wavelet stream is just its raw byte.
    EXPECT_EQ(tlm::assets::decodeWaveletStream(byteSpan(oneByte), ZkiFormat::WaveletL8, 1, 1, 1, 1), (Bytes{0x10}));
}

TEST(WaveletStream, CopiesOfAnImageShareItsStorage) {
    const Encoded e = encode({tlm::test::kWavLa8, 4, 4, 0, false}, 3);
    const std::string file = tlm::test::zkiFile(tlm::test::kWavLa8, 0, 4, 4, e.payload.bytes);
    auto original = std::make_unique<tlm::assets::ZkiImage>(tlm::assets::parseZki(byteSpan(file)));
    const tlm::assets::ZkiImage copy = *original;
    // Copying an image copies the shared pointer to its decoded bytes, not the bytes.
    EXPECT_EQ(copy.storage, original->storage);
    EXPECT_EQ(copy.storage.use_count(), 2);
    const Bytes before = tlm::assets::decodeToRgba(copy, 0, 0);
    // The copy's faces point into storage, which the copy keeps alive as its last owner.
    original.reset();
    EXPECT_EQ(copy.storage.use_count(), 1);
    EXPECT_EQ(tlm::assets::decodeToRgba(copy, 0, 0), before);
}

}  // namespace zki_wavelet_test
