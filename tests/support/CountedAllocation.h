// The program-wide allocation functions of a test program that counts
// allocations. The C allocator (malloc, calloc, realloc and the aligned
// forms) is replaced by functions that tell `noteAllocation()` (which the
// including file defines, before including this, and which decides whether
// the call counts) and then take the memory from the C library's own
// allocator; every form of operator new takes its memory from that malloc,
// so each allocation is told once, whoever asked for it: the framework's
// containers and the standard library alike.
// Include it in exactly one file of a test program.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C"
{
    // glibc's own allocator, under the names it exports for replacements.
    void* __libc_malloc (std::size_t) noexcept;
    void* __libc_calloc (std::size_t, std::size_t) noexcept;
    void* __libc_realloc (void*, std::size_t) noexcept;
    void* __libc_memalign (std::size_t, std::size_t) noexcept;
    void __libc_free (void*) noexcept;

    void* malloc (std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* p, std::size_t size) noexcept
    {
        // Growing, shrinking or moving: each asks the allocator.
        noteAllocation();
        return __libc_realloc (p, size);
    }

    void free (void* p) noexcept { __libc_free (p); }

    void* memalign (std::size_t alignment, std::size_t size) noexcept
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size) noexcept { return memalign (alignment, size); }

    int posix_memalign (void** out, std::size_t alignment, std::size_t size) noexcept
    {
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        void* p = memalign (alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }
}

namespace kelvane::test::counted
{
inline void* take (std::size_t size)
{
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

inline void* takeAligned (std::size_t size, std::align_val_t alignment)
{
    const auto a = (std::size_t) alignment;
    if (void* p = memalign (a < sizeof (void*) ? sizeof (void*) : a, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace kelvane::test::counted

void* operator new (std::size_t size) { return kelvane::test::counted::take (size); }
void* operator new[] (std::size_t size) { return kelvane::test::counted::take (size); }
void* operator new (std::size_t size, std::align_val_t a) { return kelvane::test::counted::takeAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return kelvane::test::counted::takeAligned (size, a); }
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

// The no-throw forms too (the standard library's sorts take their buffers so):
// counted alike, and not taken from elsewhere to be freed here.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void operator delete (void* p, const std::nothrow_t&) noexcept { std::free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { std::free (p); }
