#pragma once
#include <algorithm>
#include <cstddef>
#include <type_traits>

// A page-sized array of plain values, zero when made, for the planes a page
// is split with. A plane of A4 at 300 dpi is 9 to 35 MB and is written once
// soon after it is made; in pages of 4 KB the kernel's faults and zeroing
// cost a third of the whole split. So a large buffer is mapped on its own,
// aligned to and asking for 2 MB pages (which the kernel grants where
// transparent huge pages are on, "madvise" or "always"), and never cleared
// again in user space: fresh mappings are zero already.
namespace page_buffer {
void* zeroedBytes(std::size_t bytes);
void releaseBytes(void* bytes, std::size_t size);
}

template<typename T>
class PageBuffer {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    PageBuffer() = default;
    explicit PageBuffer(std::size_t size) : size_(size)
    {
        if (size_ > 0)
            values_ = static_cast<T*>(page_buffer::zeroedBytes(size_ * sizeof(T)));
    }
    PageBuffer(std::size_t size, T fill) : PageBuffer(size)
    {
        if (fill != T {})
            std::fill_n(values_, size_, fill);
    }
    PageBuffer(PageBuffer&& other) noexcept : values_(other.values_), size_(other.size_)
    {
        other.values_ = nullptr;
        other.size_ = 0;
    }
    PageBuffer& operator=(PageBuffer&& other) noexcept
    {
        if (this != &other) {
            page_buffer::releaseBytes(values_, size_ * sizeof(T));
            values_ = other.values_;
            size_ = other.size_;
            other.values_ = nullptr;
            other.size_ = 0;
        }
        return *this;
    }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    ~PageBuffer() { page_buffer::releaseBytes(values_, size_ * sizeof(T)); }

    std::size_t size() const { return size_; }
    T* data() { return values_; }
    const T* data() const { return values_; }
    T& operator[](std::size_t i) { return values_[i]; }
    const T& operator[](std::size_t i) const { return values_[i]; }
    T* begin() { return values_; }
    T* end() { return values_ + size_; }
    const T* begin() const { return values_; }
    const T* end() const { return values_ + size_; }

private:
    T* values_ = nullptr;
    std::size_t size_ = 0;
};
