/*
 * Computes an MD5 digest over data handed in pieces of any size. Bytes collect in a 64-byte
 * buffer, each full buffer is mixed into the four state words, and finishing pads the message,
 * appends its length and reads the digest out of those words. An object serves one message, since
 * finishing mixes the padding into the state and nothing resets it.
 */
#include "scan/Md5.h"

#include "scan/SecretWipe.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

const std::array<std::uint32_t, 64>& sineTable()
{
    static const std::array<std::uint32_t, 64> table = [] {
        std::array<std::uint32_t, 64> t{};
        for (int i = 0; i < 64; ++i)
            t[i] = static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
        return t;
    }();
    return table;
}

// bits must be 1 to 31: with 0 the right shift would be by 32, which is undefined. The shifts used
// here run from 4 to 23.
std::uint32_t rotateLeft(std::uint32_t value, int bits)
{
    return (value << bits) | (value >> (32 - bits));
}

}

Md5::Md5() : state_{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u}, pending_{} {}

Md5::~Md5()
{
    wipeSecret(state_, sizeof state_);
    wipeSecret(pending_, sizeof pending_);
}

void Md5::addBlock(const std::uint8_t* block)
{
    std::uint32_t words[16];
    // Words are put together low byte first whatever the machine's byte order: bytes 01 02 00 00
    // give 0x201.
    for (int i = 0; i < 16; ++i)
        words[i] = std::uint32_t(block[4 * i]) | std::uint32_t(block[4 * i + 1]) << 8 |
                   std::uint32_t(block[4 * i + 2]) << 16 | std::uint32_t(block[4 * i + 3]) << 24;
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    const auto& sine = sineTable();
    for (int i = 0; i < 64; ++i) {
        std::uint32_t mixed;
        int word;
        switch (i / 16) {
        case 0:
            mixed = (b & c) | (~b & d);
            word = i;
            break;
        case 1:
            mixed = (d & b) | (~d & c);
            word = (5 * i + 1) % 16;
            break;
        case 2:
            mixed = b ^ c ^ d;
            word = (3 * i + 5) % 16;
            break;
        default:
            mixed = c ^ (b | ~d);
            word = (7 * i) % 16;
            break;
        }
        mixed += a + sine[i] + words[word];
        a = d;
        d = c;
        c = b;
        b += rotateLeft(mixed, shifts[i / 16][i % 4]);
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    wipeSecret(words, sizeof words);
}

void Md5::add(std::string_view data)
{
    totalSize_ += data.size();
    auto bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    std::size_t left = data.size();
    // pendingSize_ is below 64 here, as a full buffer is emptied at once, so each pass takes at
    // least one byte.
    while (left > 0) {
        const std::size_t taken = std::min(left, sizeof pending_ - pendingSize_);
        std::memcpy(pending_ + pendingSize_, bytes, taken);
        pendingSize_ += taken;
        bytes += taken;
        left -= taken;
        if (pendingSize_ == sizeof pending_) {
            addBlock(pending_);
            pendingSize_ = 0;
        }
    }
}

std::array<std::uint8_t, 16> Md5::finish()
{
    // Taken before add() counts the padding as message bytes too.
    const std::uint64_t bits = totalSize_ * 8;
    std::uint8_t tail[72] = {0x80};
    // Fills up to byte 56 of a block, leaving 8 for the length: 3 pending bytes need 53, while 60
    // need 60 and spill into a second block. The most is 64 + 8 bytes, the size of tail.
    const std::size_t padding = (pendingSize_ < 56 ? 56 : 120) - pendingSize_;
    for (int i = 0; i < 8; ++i)
        tail[padding + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    add(std::string_view(reinterpret_cast<const char*>(tail), padding + 8));
    std::array<std::uint8_t, 16> digest{};
    for (int i = 0; i < 16; ++i)
        digest[i] = static_cast<std::uint8_t>(state_[i / 4] >> (8 * (i % 4)));
    return digest;
}
