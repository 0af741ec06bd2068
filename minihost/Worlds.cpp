#include "minihost/Worlds.h"

#include "minihost/Guarded.h"
#include "minihost/Host.h"
#include "minihost/Iteration.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <utility>

namespace lw::mh {
namespace {

// 4 GiB at most, and no more than a 32-bit address space can index with the alignment slack.
constexpr uint64_t kMaxWorldBytes =
    std::min<uint64_t>(uint64_t(1) << 32, uint64_t(std::numeric_limits<std::size_t>::max()) - kRowAlignment);
// Bytes below this are set on one thread: waking a helper costs more than it saves.
constexpr int64_t kBytesPerHelper = int64_t(1) << 18;

PixelWorld emptyRecord(PixelFormat format)
{
    PixelWorld w{};
    w.flags = format == kFormat16 ? kWorldFlag16 : 0;
    w.hostFields[0] = intptr_t(format);
    return w;
}

} // namespace

PixelFormat formatOf(const PixelWorld& world)
{
    if (world.hostFields[0] == 0)
        return (world.flags & kWorldFlag16) ? kFormat16 : kFormat8;
    const auto code = PixelFormat(world.hostFields[0]);
    return pixelBytesOf(code) != 0 && intptr_t(code) == world.hostFields[0] ? code : kFormatBad;
}

OwnedWorld::OwnedWorld() : world_(emptyRecord(kFormat8)) {}

OwnedWorld::OwnedWorld(int32_t width, int32_t height, PixelFormat format, WorldFill fill, int threads)
    : OwnedWorld(OwnedWorld(), width, height, format, fill, threads)
{
}

OwnedWorld::OwnedWorld(OwnedWorld&& spare, int32_t width, int32_t height, PixelFormat format, WorldFill fill,
                       int threads)
{
    const int32_t pixelBytes = pixelBytesOf(format);
    if (pixelBytes == 0)
        throw std::invalid_argument("unknown pixel format");
    if (width < 0 || height < 0)
        throw std::invalid_argument("negative world size");
    const auto rowBytes = int64_t(paddedRowBytes(uint64_t(width), uint64_t(pixelBytes)));
    if (rowBytes > std::numeric_limits<int32_t>::max())
        throw std::bad_alloc();
    // In 64 bits: with a 32-bit size_t the product of a large row and height wraps.
    const uint64_t wholeBytes = uint64_t(rowBytes) * uint64_t(height);
    if (wholeBytes > kMaxWorldBytes)
        throw std::bad_alloc();
    const auto bytes = std::size_t(wholeBytes);

    // Taken whether or not it is used, as the declaration says.
    OwnedWorld used = std::move(spare);
    world_ = emptyRecord(format);
    world_.rowBytes = int32_t(rowBytes);
    world_.width = width;
    world_.height = height;
    world_.extent = Rect{0, 0, width, height};
    if (bytes == 0)
        return; // a world without pixels has no data, as the effect expects of an empty layer

    // Set below, in parallel for a large world; the slack aligns the first row.
    if (used.capacity_ >= bytes + kRowAlignment) {
        storage_ = std::move(used.storage_);
        capacity_ = used.capacity_;
    } else {
        used = OwnedWorld(); // freed before the new storage is had
        storage_.reset(new std::byte[bytes + kRowAlignment]);
        capacity_ = bytes + kRowAlignment;
    }
    const auto address = reinterpret_cast<uintptr_t>(storage_.get());
    const uintptr_t aligned = (address + (kRowAlignment - 1)) & ~uintptr_t(kRowAlignment - 1);
    world_.data = storage_.get() + (aligned - address);
    std::byte* const first = static_cast<std::byte*>(world_.data);
    std::memset(storage_.get(), 0, std::size_t(first - storage_.get()));
    std::memset(first + bytes, 0, kRowAlignment - std::size_t(first - storage_.get()));

    const bool nan = fill == WorldFill::nan && format == kFormatFloat;
    const std::size_t pixelRowBytes = std::size_t(width) * std::size_t(pixelBytes);
    auto setRows = [&](int64_t y0, int64_t y1) {
        std::byte* rows = first + std::size_t(y0) * std::size_t(rowBytes);
        if (fill == WorldFill::zero || (fill == WorldFill::nan && !nan)) {
            std::memset(rows, 0, std::size_t(y1 - y0) * std::size_t(rowBytes));
            return;
        }
        for (int64_t y = y0; y < y1; ++y, rows += rowBytes) {
            if (nan) {
                const float quiet = std::numeric_limits<float>::quiet_NaN();
                auto* p = reinterpret_cast<PixelF32*>(rows);
                std::fill(p, p + width, PixelF32{quiet, quiet, quiet, quiet});
            }
            std::memset(rows + pixelRowBytes, 0, std::size_t(rowBytes) - pixelRowBytes);
        }
    };
    parallelRanges(memoryPassThreads(threads, int64_t(height) * rowBytes), height,
                   std::max<int64_t>(1, kBytesPerHelper / rowBytes), setRows);
}

OwnedWorld::OwnedWorld(OwnedWorld&& other) noexcept
    : storage_(std::move(other.storage_)), capacity_(std::exchange(other.capacity_, 0)),
      world_(std::exchange(other.world_, emptyRecord(kFormat8)))
{
}

OwnedWorld& OwnedWorld::operator=(OwnedWorld&& other) noexcept
{
    if (this != &other) {
        storage_ = std::move(other.storage_);
        capacity_ = std::exchange(other.capacity_, 0);
        world_ = std::exchange(other.world_, emptyRecord(kFormat8));
    }
    return *this;
}

void OwnedWorld::checkRow(PixelFormat pixelFormat, int32_t y) const
{
    if (pixelFormat != format())
        throw std::logic_error("pixel type does not match the world's format");
    if (y < 0 || y >= world_.height)
        throw std::logic_error("row out of range");
}

void OwnedWorld::checkColumn(int32_t x) const
{
    if (x < 0 || x >= world_.width)
        throw std::logic_error("column out of range");
}

int WorldLedger::held() const
{
    std::lock_guard lock(mutex_);
    return int(held_.size());
}

void WorldLedger::reclaim()
{
    std::map<intptr_t, OwnedWorld> left;
    std::vector<OwnedWorld> freed;
    std::lock_guard lock(mutex_);
    left.swap(held_);
    for (auto& [id, world] : left)
        freed.push_back(keepLocked(std::move(world)));
}

OwnedWorld WorldLedger::make(int32_t width, int32_t height, PixelFormat format, WorldFill fill, int threads)
{
    const int32_t pixelBytes = pixelBytesOf(format);
    // A size OwnedWorld refuses takes no storage; it throws below as it would have.
    const int64_t rowBytes = width > 0 && height > 0 && pixelBytes > 0
                                 ? (int64_t(width) * pixelBytes + (kRowAlignment - 1)) / kRowAlignment * kRowAlignment
                                 : 0;
    const auto bytes = uint64_t(rowBytes) * uint64_t(std::max(height, 0));
    OwnedWorld spare;
    if (bytes > 0 && bytes <= kMaxWorldBytes) {
        std::lock_guard lock(mutex_);
        spare = takeSpare(std::size_t(bytes) + kRowAlignment);
    }
    return OwnedWorld(std::move(spare), width, height, format, fill, threads);
}

void WorldLedger::keep(OwnedWorld world)
{
    OwnedWorld freed;
    std::lock_guard lock(mutex_);
    freed = keepLocked(std::move(world));
}

OwnedWorld WorldLedger::takeSpare(std::size_t bytes)
{
    auto best = spares_.end();
    for (auto it = spares_.begin(); it != spares_.end(); ++it)
        if (it->capacity_ >= bytes && (best == spares_.end() || it->capacity_ < best->capacity_))
            best = it;
    if (best == spares_.end())
        return {};
    OwnedWorld taken = std::move(*best);
    spares_.erase(best);
    return taken;
}

OwnedWorld WorldLedger::keepLocked(OwnedWorld world)
{
    // Enough for the worlds of one frame: the output, a converted layer, the effect's own.
    constexpr std::size_t kKept = 4;
    if (world.capacity_ == 0)
        return world;
    spares_.push_back(std::move(world));
    if (spares_.size() <= kKept)
        return {};
    const auto smallest = std::min_element(spares_.begin(), spares_.end(), [](const OwnedWorld& a, const OwnedWorld& b) {
        return a.capacity_ < b.capacity_;
    });
    OwnedWorld displaced = std::move(*smallest);
    spares_.erase(smallest);
    return displaced;
}

ErrCode WorldLedger::create(int32_t width, int32_t height, PixelFormat format, PixelWorld* out, int threads)
{
    if (!out)
        return ErrBadCallbackParam;
    *out = PixelWorld{};
    if (width < 0 || height < 0 || pixelBytesOf(format) == 0)
        return ErrBadCallbackParam;
    OwnedWorld world = make(width, height, format, WorldFill::zero, threads);
    std::lock_guard lock(mutex_);
    const intptr_t id = nextId_++;
    PixelWorld& record = world.world();
    record.hostRef0 = this;
    record.hostFields[1] = id;
    *out = held_.emplace(id, std::move(world)).first->second.world();
    return ErrNone;
}

ErrCode WorldLedger::dispose(PixelWorld* world)
{
    if (!world)
        return ErrBadCallbackParam;
    std::map<intptr_t, OwnedWorld>::node_type node;
    {
        std::lock_guard lock(mutex_);
        const auto it = world->hostRef0 == this ? held_.find(world->hostFields[1]) : held_.end();
        if (it == held_.end())
            return ErrBadCallbackParam;
        node = held_.extract(it);
        node.mapped() = keepLocked(std::move(node.mapped())); // what it displaced, freed with the node
    }
    *world = PixelWorld{};
    return ErrNone;
}

namespace {

ErrCode suiteNewWorld(void* effectRef, int32_t width, int32_t height, uint8_t, PixelFormat format, PixelWorld* out)
{
    if (out)
        *out = PixelWorld{};
    if (!effectRef)
        return ErrBadCallbackParam;
    return guarded(
        [&] { return hostOf(effectRef).worlds.create(width, height, format, out, iterationThreads(effectRef)); });
}

ErrCode suiteDisposeWorld(void* effectRef, PixelWorld* world)
{
    if (!effectRef)
        return ErrBadCallbackParam;
    return guarded([&] { return hostOf(effectRef).worlds.dispose(world); });
}

ErrCode suitePixelFormat(const PixelWorld* world, PixelFormat* out)
{
    if (!out)
        return ErrBadCallbackParam;
    *out = world ? formatOf(*world) : kFormatBad;
    return *out == kFormatBad ? ErrBadCallbackParam : ErrNone;
}

const WorldSuite2 kWorldSuite2{&suiteNewWorld, &suiteDisposeWorld, &suitePixelFormat};

} // namespace

const WorldSuite2& worldSuite() { return kWorldSuite2; }

} // namespace lw::mh
