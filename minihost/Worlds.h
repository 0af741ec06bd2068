// Pixel worlds the host owns, and the world suite that lends them to the effect.
//
// A world holds straight (not premultiplied) alpha. Its rows start on 64-byte boundaries and are
// padded to a multiple of 64 bytes, so code that assumes rowBytes == width × pixel size shows up
// wrong on most widths. The extent is (0, 0, width, height) and the format code sits in hostFields[0].
#pragma once

#include "host/HostInterface.h"

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace lw::mh {

/// Rows start on, and are padded to, this many bytes.
inline constexpr int32_t kRowAlignment = 64;

/// The bytes of a world's row of `width` pixels of `pixelBytes` each, padded to kRowAlignment.
constexpr uint64_t paddedRowBytes(uint64_t width, uint64_t pixelBytes)
{
    return (width * pixelBytes + (kRowAlignment - 1)) / kRowAlignment * kRowAlignment;
}

/// The format a world holds: hostFields[0] when the host set it, else 'vq16' or 'argb' from flags bit 0;
/// 'badf' when hostFields[0] holds some other code.
PixelFormat formatOf(const PixelWorld& world);

/// The format code of a pixel type.
template <class Pixel> inline constexpr PixelFormat kFormatOf = 0;
template <> inline constexpr PixelFormat kFormatOf<Pixel8> = kFormat8;
template <> inline constexpr PixelFormat kFormatOf<Pixel16> = kFormat16;
template <> inline constexpr PixelFormat kFormatOf<PixelF32> = kFormatFloat;

/// True when the world has pixels to read: data, and a positive width and height.
inline bool hasPixels(const PixelWorld* world) { return world && world->data && world->width > 0 && world->height > 0; }

/// Whether a world's rows of `pixelBytes`-byte pixels can be read as its record has them: rows at
/// least as long as the pixels and never running backwards (this host's worlds are top-down), data
/// and rows on a multiple of a channel's size. Whether the buffer holds height such rows is the
/// record's word alone.
inline bool rowsReadable(const PixelWorld& world, int32_t pixelBytes)
{
    const auto channelBytes = uintptr_t(pixelBytes / 4);
    return int64_t(world.rowBytes) >= int64_t(world.width) * pixelBytes &&
           uintptr_t(world.rowBytes) % channelBytes == 0 && reinterpret_cast<uintptr_t>(world.data) % channelBytes == 0;
}

/// Row y of a world, unchecked: the caller knows the format and that y is in range.
template <class Pixel> inline Pixel* pixelRow(const PixelWorld& world, int32_t y)
{
    return reinterpret_cast<Pixel*>(static_cast<std::byte*>(world.data) + std::ptrdiff_t(y) * world.rowBytes);
}

/// How a new world's pixels start.
enum class WorldFill {
    zero, ///< every channel 0: transparent
    nan,  ///< float worlds: every channel NaN, so a pixel nobody wrote shows; other depths: zero
    /// Pixels not set: only for a world the host itself writes whole before anyone else sees it (a
    /// copy of the same size). The padding of its rows is zeroed all the same.
    unset,
};

/// A world with its own pixel storage. Move-only; the record stays valid while the object lives.
class OwnedWorld {
public:
    /// An empty 'argb' world of 0 × 0.
    OwnedWorld();
    /// Throws std::invalid_argument for a negative size or an unknown format, std::bad_alloc when the
    /// storage cannot be had (or would exceed 4 GiB, more than any frame of this host needs). The
    /// pixels are set on up to `threads` threads of the iteration's pool (0 = every core).
    OwnedWorld(int32_t width, int32_t height, PixelFormat format, WorldFill fill = WorldFill::zero, int threads = 1);
    /// The same on the storage of `spare` when it holds enough bytes (else on new storage); `spare`
    /// is left empty either way.
    OwnedWorld(OwnedWorld&& spare, int32_t width, int32_t height, PixelFormat format, WorldFill fill, int threads);
    OwnedWorld(OwnedWorld&& other) noexcept;
    OwnedWorld& operator=(OwnedWorld&& other) noexcept;
    OwnedWorld(const OwnedWorld&) = delete;
    OwnedWorld& operator=(const OwnedWorld&) = delete;
    ~OwnedWorld() = default;

    /// The record to hand to the effect or to a callback.
    [[nodiscard]] PixelWorld& world() { return world_; }
    [[nodiscard]] const PixelWorld& world() const { return world_; }
    [[nodiscard]] PixelWorld* get() { return &world_; }

    [[nodiscard]] int32_t width() const { return world_.width; }
    [[nodiscard]] int32_t height() const { return world_.height; }
    [[nodiscard]] PixelFormat format() const { return PixelFormat(world_.hostFields[0]); }

    /// Row y; throws std::logic_error when Pixel is not the world's pixel type or y is out of range.
    template <class Pixel> [[nodiscard]] Pixel* row(int32_t y)
    {
        checkRow(kFormatOf<Pixel>, y);
        return pixelRow<Pixel>(world_, y);
    }
    template <class Pixel> [[nodiscard]] const Pixel* row(int32_t y) const
    {
        checkRow(kFormatOf<Pixel>, y);
        return pixelRow<const Pixel>(world_, y);
    }
    /// Pixel (x, y), checked as row() is and for x.
    template <class Pixel> [[nodiscard]] Pixel& at(int32_t x, int32_t y)
    {
        checkColumn(x);
        return row<Pixel>(y)[x];
    }
    template <class Pixel> [[nodiscard]] const Pixel& at(int32_t x, int32_t y) const
    {
        checkColumn(x);
        return row<Pixel>(y)[x];
    }

private:
    void checkRow(PixelFormat pixelFormat, int32_t y) const;
    void checkColumn(int32_t x) const;

    std::unique_ptr<std::byte[]> storage_;
    std::size_t capacity_ = 0; ///< bytes of storage_
    PixelWorld world_{};
    friend class WorldLedger;
};

/// The worlds the world suite has handed out. It keeps their storage and frees whatever the effect
/// failed to dispose at reclaim() or when it is destroyed.
class WorldLedger {
public:
    WorldLedger() = default;
    WorldLedger(const WorldLedger&) = delete;
    WorldLedger& operator=(const WorldLedger&) = delete;

    /// Worlds whose storage the ledger still holds (disposed and reclaimed ones are gone).
    [[nodiscard]] int held() const;

    /// Frees the storage of every world still held; called when a command is over.
    void reclaim();

    /// The world suite's new entry: a zeroed world of the given size and format, set on up to
    /// `threads` threads (0 = every core). Throws std::bad_alloc when the storage cannot be had.
    ErrCode create(int32_t width, int32_t height, PixelFormat format, PixelWorld* out, int threads = 1);
    /// The world suite's dispose entry; clears the record. A world this ledger does not hold (never
    /// handed out, from another host, or disposed already) is refused.
    ErrCode dispose(PixelWorld* world);

    /// A world as OwnedWorld makes it, on the storage of a world given to keep() when one is large
    /// enough. The host's own worlds of a frame (the output, a converted layer) come from here.
    OwnedWorld make(int32_t width, int32_t height, PixelFormat format, WorldFill fill, int threads);
    /// Keeps the storage of a world done with (and of every world disposed or reclaimed) for the
    /// next ones: a frame's worlds have the last frame's sizes, and storage written before costs no
    /// page faults, which can cost more than writing the pixels. A few are kept, the largest.
    void keep(OwnedWorld world);

private:
    // The storage that fits `bytes` most closely, taken out of the kept ones; an empty world when none does.
    OwnedWorld takeSpare(std::size_t bytes);
    // Keeps a world's storage; returns the one it displaced, for the caller to free outside the lock.
    OwnedWorld keepLocked(OwnedWorld world);

    mutable std::mutex mutex_;
    std::map<intptr_t, OwnedWorld> held_;
    std::vector<OwnedWorld> spares_; ///< storage kept for reuse; their records mean nothing
    intptr_t nextId_ = 1;
};

/// "PF World Suite" version 2 over the ledger of the host behind the effect reference.
const WorldSuite2& worldSuite();

} // namespace lw::mh
