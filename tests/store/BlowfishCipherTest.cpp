/*
 * Checks BlowfishCipher through its public calls, both against published ciphertexts and against
 * its own results under different buffer layouts. Test data is written as hex text, turned into
 * bytes by small helpers, run through Encrypt or Decrypt by way of a member pointer, and compared
 * either as bytes or as hex text again. A key has to be set before data is worked, and the vector
 * given with it is the starting point of the chaining modes. The later tests cover the edges:
 * trailing bytes, overlong and short keys, mode values outside the named ones, and rejected keys.
 */
#include "BlowfishCipher.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <gtest/gtest.h>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Operation = void (BlowfishCipher::*)(const std::uint8_t*, std::uint8_t*, unsigned,
                                           CipherMode) const;

// Pairs a member function pointer with a label, so one loop body can run both directions and a
// failure trace can still say which one was at work.
struct NamedOperation {
    const char* name;
    Operation operation;
};

constexpr NamedOperation Operations[] = {
    {"Encrypt", &BlowfishCipher::Encrypt},
    {"Decrypt", &BlowfishCipher::Decrypt},
};

struct NamedMode {
    const char* name;
    CipherMode mode;
};

// The loops over modes take their cases from here, so a mode missing from this table is skipped by
// the round-trip and trailing-byte tests without any failure.
constexpr NamedMode Modes[] = {
    {"ECB", CipherMode::ECB},
    {"CBC", CipherMode::CBC},
    {"CFB", CipherMode::CFB},
};

// Reads two digits per byte, so "3A7F01" gives 3A, 7F, 01. Empty text gives no bytes, and an odd
// last digit is dropped because the loop needs a full pair. Text that does not start as a hex
// number makes std::stoul throw, which fails the test that asked for it.
Bytes FromHex(std::string_view hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(
            static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return bytes;
}

// Writes upper-case digits, high nibble first, so 0x4E becomes "4E". Expected ciphertexts are
// compared as strings, so the vector tables must stay in upper case too.
std::string ToHex(const Bytes& bytes) {
    static constexpr char Digits[] = "0123456789ABCDEF";
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        hex += Digits[byte >> 4];
        hex += Digits[byte & 0x0F];
    }
    return hex;
}

// Takes the first digit as the most significant, so "01234567" becomes 0x01234567 whatever the
// byte order of the machine. Eight digits fill the 32 bits; further ones would be cut off by the
// cast.
std::uint32_t WordFromHex(std::string_view hex) {
    return static_cast<std::uint32_t>(std::stoul(std::string(hex), nullptr, 16));
}

// The text may hold at most one block of bytes, since the copy is bounded by the source and not by
// the block. Shorter text leaves the remaining bytes zero.
BlowfishCipher::Block BlockFromHex(std::string_view hex) {
    const Bytes bytes = FromHex(hex);
    BlowfishCipher::Block block{};
    std::copy(bytes.begin(), bytes.end(), block.begin());
    return block;
}

// Tests that work in ECB can leave the vector out; it then defaults to a value-initialised block.
void SetKey(BlowfishCipher& cipher, const Bytes& key, const BlowfishCipher::Block& iv = {}) {
    cipher.SetKey(key.data(), static_cast<unsigned>(key.size()), iv);
}

// Runs either direction into a fresh buffer as long as the input, so input and output never
// overlap here. Tests of in-place work call the cipher directly instead.
Bytes Apply(const BlowfishCipher& cipher, Operation operation, const Bytes& input,
            CipherMode mode) {
    Bytes output(input.size());
    (cipher.*operation)(input.data(), output.data(), static_cast<unsigned>(input.size()), mode);
    return output;
}

Bytes EncryptBytes(const BlowfishCipher& cipher, const Bytes& input, CipherMode mode) {
    return Apply(cipher, &BlowfishCipher::Encrypt, input, mode);
}

Bytes DecryptBytes(const BlowfishCipher& cipher, const Bytes& input, CipherMode mode) {
    return Apply(cipher, &BlowfishCipher::Decrypt, input, mode);
}

// Gives repeatable bytes without a random source: 11, 48, 85 and so on, wrapping modulo 256, so
// index 7 gives 270 - 256 = 14. As 37 is odd, the sequence repeats only after 256 bytes, which
// keeps neighbouring blocks different.
Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    return bytes;
}

// This key and the vector below are also the ones ChainingVectors was computed under, so changing
// either breaks the published chaining results.
const Bytes SomeKey = FromHex("0123456789ABCDEFF0E1D2C3B4A59687");
const BlowfishCipher::Block SomeVector = BlockFromHex("FEDCBA9876543210");

// Each field is 16 hex digits, or 8 bytes. The ECB test relies on that length when it splits the
// plain and cipher text into two halves of 8 digits.
struct EcbVector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's Blowfish test vectors, as published by Counterpane (vectors.txt).
constexpr EcbVector EcbVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"07A1133E4A0B2686", "0248D43806F67172", "1730E5778BEA1DA4"},
    {"3849674C2602319E", "51454B582DDF440A", "A25E7856CF2651EB"},
    {"04B915BA43FEB5B6", "42FD443059577FA2", "353882B109CE8F1A"},
    {"0113B970FD34F2CE", "059B5E0851CF143A", "48F4D0884C379918"},
    {"0170F175468FB5E6", "0756D8E0774761D2", "432193B78951FC98"},
    {"43297FAD38E373FE", "762514B829BF486A", "13F04154D69D1AE5"},
    {"07A7137045DA2A16", "3BDD119049372802", "2EEDDA93FFD39C79"},
    {"04689104C2FD3B2F", "26955F6835AF609A", "D887E0393C2DA6E3"},
    {"37D06BB516CB7546", "164D5E404F275232", "5F99D04F5B163969"},
    {"1F08260D1AC2465E", "6B056E18759F5CCA", "4A057A3B24D3977B"},
    {"584023641ABA6176", "004BD6EF09176062", "452031C1E4FADA8E"},
    {"025816164629B007", "480D39006EE762F2", "7555AE39F59B87BD"},
    {"49793EBC79B3258F", "437540C8698F3CFA", "53C55F9CB49FC019"},
    {"4FB05E1515AB73A7", "072D43A077075292", "7A8E7BFA937E89A3"},
    {"49E95D6D4CA229BF", "02FE55778117F12A", "CF9C5D7A4986ADB5"},
    {"018310DC409B26D6", "1D9D5C5018F728C2", "D1ABB290658BC778"},
    {"1C587F1C13924FEF", "305532286D6F295A", "55CB3774D13EF201"},
    {"0101010101010101", "0123456789ABCDEF", "FA34EC4847B268B2"},
    {"1F1F1F1F0E0E0E0E", "0123456789ABCDEF", "A790795108EA3CAE"},
    {"E0FEE0FEF1FEF1FE", "0123456789ABCDEF", "C39E072D9FAC631D"},
    {"0000000000000000", "FFFFFFFFFFFFFFFF", "014933E0CDAFF6E4"},
    {"FFFFFFFFFFFFFFFF", "0000000000000000", "F21E9A77B71C49BC"},
    {"0123456789ABCDEF", "0000000000000000", "245946885754369A"},
    {"FEDCBA9876543210", "FFFFFFFFFFFFFFFF", "6B5C5A9C5D9E0A5A"},
};

// Eric Young's set_key vectors: plaintext FEDCBA9876543210 under the first n bytes of
// VariableKeySource, entry n - 1 holding the ciphertext for n.
constexpr const char* VariableKeySource = "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677";
constexpr const char* VariableKeyPlain = "FEDCBA9876543210";
// The size of this table sets how many key lengths are tried, so it may not outgrow the 24 bytes
// that VariableKeySource holds.
constexpr const char* VariableKeyCiphers[] = {
    "F9AD597C49DB005E", "E91D21C1D961A6D6", "E9C2B70A1BC65CF3", "BE1E639408640F05",
    "B39E44481BDB1E6E", "9457AA83B1928C0D", "8BB77032F960629D", "E87A244E2CC85E82",
    "15750E7A4F4EC577", "122BA70B3AB64AE0", "3A833C9AFFC537F6", "9409DA87A90F6BF2",
    "884F80625060B8B4", "1F85031C19E11968", "79D9373A714CA34F", "93142887EE3BE15C",
    "03429E838CE2D14B", "A4299E27469FF67B", "AFD5AED1C1BC96A8", "10851C0E3858DA9F",
    "E6F51ED79B9DB21F", "64A6E14AFD36B46F", "80C7D7D45A5479AD", "05044B62FA52D080",
};

// Both texts cover whole blocks, 32 bytes for CBC and 24 for CFB, so the complete output can be
// compared with no tail to allow for.
struct ChainingVector {
    NamedMode mode;
    const char* plain;
    const char* cipher;
};

// Eric Young's chaining example: "7654321 Now is the time for " and its terminating zero under
// key 0123456789ABCDEFF0E1D2C3B4A59687, iv FEDCBA9876543210. The published CBC text pads the 29
// bytes to 32 with zeros; of the CFB64 text the whole blocks are taken.
constexpr ChainingVector ChainingVectors[] = {
    {{"CBC", CipherMode::CBC},
     "37363534333231204E6F77206973207468652074696D6520666F722000000000",
     "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"},
    {{"CFB", CipherMode::CFB},
     "37363534333231204E6F77206973207468652074696D6520",
     "E73214A2822139CAF26ECF6D2EB9E76E3DA3DE04D1517200"},
};

TEST(BlowfishCipherTest, EcbMatchesPublishedVectors) {
    // One object for every vector, so that each SetKey has to start again from the pi tables.
    BlowfishCipher cipher;
    for (const auto& vector : EcbVectors) {
        SCOPED_TRACE(std::string("key ") + vector.key + " plain " + vector.plain);
        SetKey(cipher, FromHex(vector.key));

        EXPECT_EQ(ToHex(EncryptBytes(cipher, FromHex(vector.plain), CipherMode::ECB)),
                  vector.cipher);
        // Decrypts the published ciphertext, not the result just produced, so an error shared by
        // both directions cannot cancel itself out.
        EXPECT_EQ(ToHex(DecryptBytes(cipher, FromHex(vector.cipher), CipherMode::ECB)),
                  vector.plain);

        // The word interface must agree with the byte interface: the first four bytes form the
        // left word, most significant byte first. Plain text 0123456789ABCDEF is passed as left
        // 0x01234567 and right 0x89ABCDEF.
        const std::string_view plain = vector.plain;
        const std::string_view cipherText = vector.cipher;
        std::uint32_t left = WordFromHex(plain.substr(0, 8));
        std::uint32_t right = WordFromHex(plain.substr(8, 8));
        cipher.EncryptBlock(left, right);
        EXPECT_EQ(left, WordFromHex(cipherText.substr(0, 8)));
        EXPECT_EQ(right, WordFromHex(cipherText.substr(8, 8)));
        // EncryptBlock replaced both words with ciphertext, so this call starts from that result
        // and has to bring back the plain halves.
        cipher.DecryptBlock(left, right);
        EXPECT_EQ(left, WordFromHex(plain.substr(0, 8)));
        EXPECT_EQ(right, WordFromHex(plain.substr(8, 8)));
    }
}

TEST(BlowfishCipherTest, KeysOfEveryLengthFromOneTo24BytesMatchPublishedVectors) {
    const Bytes source = FromHex(VariableKeySource);
    BlowfishCipher cipher;
    // Starts at 1 because a key of length zero is rejected. Length 3, for example, uses key F0E1D2
    // and is checked against entry 2, E9C2B70A1BC65CF3.
    for (std::size_t length = 1; length <= std::size(VariableKeyCiphers); ++length) {
        SCOPED_TRACE("key length " + std::to_string(length));
        SetKey(cipher, Bytes(source.begin(), source.begin() + static_cast<std::ptrdiff_t>(length)));
        EXPECT_EQ(ToHex(EncryptBytes(cipher, FromHex(VariableKeyPlain), CipherMode::ECB)),
                  VariableKeyCiphers[length - 1]);
    }
}

TEST(BlowfishCipherTest, ChainingModesMatchPublishedExampleOnEveryCall) {
    BlowfishCipher cipher;
    // Key and vector are set once for all modes and calls, so the later calls match only if the
    // cipher keeps its starting vector unchanged.
    SetKey(cipher, SomeKey, SomeVector);
    for (const auto& vector : ChainingVectors) {
        SCOPED_TRACE(vector.mode.name);
        const Bytes plain = FromHex(vector.plain);
        // A second call must not continue the chain of the first.
        for (int call = 1; call <= 2; ++call) {
            SCOPED_TRACE("call " + std::to_string(call));
            EXPECT_EQ(ToHex(EncryptBytes(cipher, plain, vector.mode.mode)), vector.cipher);

            // Decrypts in place on purpose. In CBC and CFB each ciphertext block is needed again
            // for the block after it, so it has to be saved before the plain text overwrites it.
            Bytes buffer = FromHex(vector.cipher);
            cipher.Decrypt(buffer.data(), buffer.data(), static_cast<unsigned>(buffer.size()),
                           vector.mode.mode);
            EXPECT_EQ(ToHex(buffer), vector.plain);
        }
    }
}

TEST(BlowfishCipherTest, EveryModeRoundTripsBetweenBuffersAndInPlace) {
    BlowfishCipher cipher;
    SetKey(cipher, SomeKey, SomeVector);
    // Five blocks carry the chain well past the first one, where the starting vector alone would
    // decide the result.
    const Bytes plain = Pattern(5 * BlowfishCipher::BlockSize);
    for (const auto& mode : Modes) {
        SCOPED_TRACE(mode.name);
        const Bytes cipherText = EncryptBytes(cipher, plain, mode.mode);
        // Without this check a cipher that merely copied its input would pass the round trip.
        EXPECT_NE(cipherText, plain);
        EXPECT_EQ(DecryptBytes(cipher, cipherText, mode.mode), plain);

        // The in-place result is compared with the one from separate buffers before it is
        // decrypted, since the decryption overwrites it.
        Bytes buffer = plain;
        const auto size = static_cast<unsigned>(buffer.size());
        cipher.Encrypt(buffer.data(), buffer.data(), size, mode.mode);
        EXPECT_EQ(buffer, cipherText);
        cipher.Decrypt(buffer.data(), buffer.data(), size, mode.mode);
        EXPECT_EQ(buffer, plain);
    }
}

TEST(BlowfishCipherTest, LargeBufferIsWorkedAsIndependentEcbBlocks) {
    BlowfishCipher cipher;
    SetKey(cipher, SomeKey);
    // 1024 bytes make 128 blocks, enough to show up an error that appears only when many blocks
    // are handled in one call.
    const Bytes plain = Pattern(1024);
    const Bytes cipherText = EncryptBytes(cipher, plain, CipherMode::ECB);

    constexpr std::size_t Block = BlowfishCipher::BlockSize;
    for (std::size_t offset = 0; offset < plain.size(); offset += Block) {
        SCOPED_TRACE("block at " + std::to_string(offset));
        const auto at = [](const Bytes& bytes, std::size_t start) {
            return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                         bytes.begin() + static_cast<std::ptrdiff_t>(start + Block));
        };
        // Each block is encrypted again in a call of its own. A difference means that its position
        // or its neighbours influenced the result, which ECB does not allow.
        EXPECT_EQ(at(cipherText, offset), EncryptBytes(cipher, at(plain, offset), CipherMode::ECB));
    }
    EXPECT_EQ(DecryptBytes(cipher, cipherText, CipherMode::ECB), plain);
}

TEST(BlowfishCipherTest, BytesAfterTheLastWholeBlockAreNeitherReadNorWritten) {
    constexpr std::uint8_t Marker = 0xA5;
    BlowfishCipher cipher;
    SetKey(cipher, SomeKey, SomeVector);
    // 13 bytes hold one whole block and 5 left over; 7 bytes hold no whole block, so the entire
    // output must stay untouched.
    for (const unsigned length : {13u, 7u}) {
        // Exactly sized, so that a read past the whole blocks would run off the allocation.
        const Bytes input = Pattern(length);
        const std::size_t worked = length - length % BlowfishCipher::BlockSize;
        const Bytes wholeBlocks(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(worked));
        for (const auto& operation : Operations) {
            for (const auto& mode : Modes) {
                SCOPED_TRACE(std::string(operation.name) + " " + mode.name + " of " +
                             std::to_string(length) + " bytes");
                // The marker shows up any write to the tail. Neither input pattern has 0xA5 in its
                // tail (for 13 bytes it is 51, 88, 125, 162, 199), so copying the leftover bytes
                // through would be noticed as well.
                Bytes output(length, Marker);
                (cipher.*operation.operation)(input.data(), output.data(), length, mode.mode);

                // The expected bytes come from a call given just the whole blocks. For 7 bytes
                // that is a call of length zero with an empty result.
                const Bytes expected = Apply(cipher, operation.operation, wholeBlocks, mode.mode);
                EXPECT_EQ(
                    Bytes(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(worked)),
                    expected);
                EXPECT_EQ(Bytes(output.begin() + static_cast<std::ptrdiff_t>(worked), output.end()),
                          Bytes(length - worked, Marker));
            }
        }
    }
}

TEST(BlowfishCipherTest, KeyIsCutToItsFirst56Bytes) {
    // The 448-bit key vector of the PostgreSQL pgcrypto regression tests.
    const std::string fullKey = "F0E1D2C3B4A5968778695A4B3C2D1E0F001122334455667704689104C2FD3B2F"
                                "584023641ABA61761F1F1F1F0E0E0E0EFFFFFFFFFFFFFFFF";
    // The base key is exactly 56 bytes, so these cases try 56, 57 and 72 bytes. All must give the
    // same ciphertext, which shows that the surplus is ignored and not mixed in.
    for (const char* extra : {"", "00", "0123456789ABCDEF0123456789ABCDEF"}) {
        SCOPED_TRACE(std::string("extra key bytes ") + extra);
        // A fresh object for each case keeps the schedule of an earlier key from supplying the
        // expected result.
        BlowfishCipher cipher;
        SetKey(cipher, FromHex(fullKey + extra));
        EXPECT_EQ(ToHex(EncryptBytes(cipher, FromHex("FEDCBA9876543210"), CipherMode::ECB)),
                  "C04504012E4E1F53");
    }
}

// Blowfish mixes the key cyclically into its 18 subkey words, 72 bytes in all. Three bytes
// repeated 24 times and their doubled form repeated 12 times give the same stream, starting
// 3A7F013A, 7F013A7F, so both schedules must be equal.
TEST(BlowfishCipherTest, ShortKeyIsRepeatedAcrossTheSchedule) {
    BlowfishCipher shortKeyCipher;
    SetKey(shortKeyCipher, FromHex("3A7F01"));
    BlowfishCipher doubledKeyCipher;
    SetKey(doubledKeyCipher, FromHex("3A7F013A7F01"));

    const Bytes plain = Pattern(2 * BlowfishCipher::BlockSize);
    EXPECT_EQ(EncryptBytes(shortKeyCipher, plain, CipherMode::ECB),
              EncryptBytes(doubledKeyCipher, plain, CipherMode::ECB));
}

TEST(BlowfishCipherTest, UnknownModeWorksLikeEcb) {
    BlowfishCipher cipher;
    // SomeVector is set although ECB ignores it: if an unknown value fell into a chaining mode,
    // the vector would change the output and the comparison would fail.
    SetKey(cipher, SomeKey, SomeVector);
    const Bytes data = Pattern(3 * BlowfishCipher::BlockSize);
    for (const int value : {7, -1}) {
        SCOPED_TRACE("mode value " + std::to_string(value));
        const auto mode = static_cast<CipherMode>(value);
        EXPECT_EQ(EncryptBytes(cipher, data, mode), EncryptBytes(cipher, data, CipherMode::ECB));
        // The pattern serves as ciphertext here. Any block can be decrypted, and only the
        // agreement of the two results matters.
        EXPECT_EQ(DecryptBytes(cipher, data, mode), DecryptBytes(cipher, data, CipherMode::ECB));
    }
}

TEST(BlowfishCipherTest, EmptyKeyIsRejectedAndLeavesThePreviousKeyInForce) {
    const EcbVector& vector = EcbVectors[7];
    BlowfishCipher cipher;
    SetKey(cipher, FromHex(vector.key));

    // Differs from the key already set, so if a rejected call did take it over, the final
    // ciphertext would change.
    const Bytes key = FromHex("0123456789ABCDEF");
    // The two calls separate the conditions: a valid pointer with length zero, then a null pointer
    // with a nonzero length. Each has to throw by itself.
    EXPECT_THROW(cipher.SetKey(key.data(), 0, SomeVector), std::invalid_argument);
    EXPECT_THROW(cipher.SetKey(nullptr, 8, SomeVector), std::invalid_argument);

    // Under the zero vector a one-block CBC text equals the ECB text, so this also shows that the
    // rejected calls kept their vector out.
    EXPECT_EQ(ToHex(EncryptBytes(cipher, FromHex(vector.plain), CipherMode::CBC)), vector.cipher);
}

} // namespace
