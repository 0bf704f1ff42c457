#pragma once

#include <array>
#include <cstdint>

// How Encrypt and Decrypt chain the 8-byte blocks of a buffer. Any value other than CBC and CFB
// works like ECB.
enum class CipherMode : int { ECB = 0, CBC = 1, CFB = 2 };

// The Blowfish block cipher (64-bit block, key of 1 to 56 bytes) with three buffer modes.
//
// Contract: call SetKey once, then any number of Encrypt/Decrypt calls under that key. Each
// chaining call starts its chain from the initial vector given to SetKey; nothing is carried from
// one call to the next, so a cipher can be reused for any number of independent values. Blocks are
// big-endian: bytes 0-3 are the left half, byte 0 its most significant byte. Only whole blocks are
// worked; the last length % 8 bytes of the output are left untouched.
//
// The object holds about 4 KB of key-dependent tables and wipes them when destroyed. It is not
// shared between threads while SetKey runs; the const operations may run concurrently.
class BlowfishCipher {
public:
    static constexpr unsigned BlockSize = 8;
    static constexpr unsigned MaxKeyLength = 56;
    using Block = std::array<std::uint8_t, BlockSize>;

    BlowfishCipher();
    ~BlowfishCipher();
    BlowfishCipher(const BlowfishCipher&) = delete;
    BlowfishCipher& operator=(const BlowfishCipher&) = delete;

    // Runs the key schedule. A key longer than 56 bytes is cut to its first 56; an empty key
    // (keyLength 0 or key null) throws std::invalid_argument, since the schedule needs a byte.
    void SetKey(const std::uint8_t* key, unsigned keyLength, const Block& initialVector);

    void Encrypt(const std::uint8_t* input, std::uint8_t* output, unsigned length,
                 CipherMode mode) const;
    void Decrypt(const std::uint8_t* input, std::uint8_t* output, unsigned length,
                 CipherMode mode) const;

    // The 16-round block function on one block held as its two halves, in place.
    void EncryptBlock(std::uint32_t& left, std::uint32_t& right) const;
    void DecryptBlock(std::uint32_t& left, std::uint32_t& right) const;

private:
    Block initialVector_{};
    Block chainStart_{};
    std::array<std::uint32_t, 18> p_{};
    std::array<std::array<std::uint32_t, 256>, 4> s_{};
};
