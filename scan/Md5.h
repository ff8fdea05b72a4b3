#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// The digest a scanner server's password challenge asks for. Its state holds
// the secret being hashed, so it is wiped when the hash is done with.
class Md5 {
public:
    Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;
    ~Md5();

    void add(std::string_view data);
    std::array<std::uint8_t, 16> finish();

private:
    void addBlock(const std::uint8_t* block);

    std::uint32_t state_[4];
    std::uint8_t pending_[64];
    std::size_t pendingSize_ = 0;
    std::uint64_t totalSize_ = 0;
};
