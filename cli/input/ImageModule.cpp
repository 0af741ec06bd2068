// ImageFile.h's functions on the command's side: the temporary files, and forwards through the
// image module's table, the module loaded at the first call.
#include "cli/input/ImageModule.h"

#include "cli/system/EffectPath.h"
#include "cli/system/TempFile.h"
#include "values/CliError.h"

#include <dlfcn.h>

// A program that links the module's code itself (a test) has the entry point already; the
// command does not, and the weak reference is then null.
extern "C" const lw::cli::ImageFunctions* leafwright_image_functions() noexcept __attribute__((weak));

namespace lw::cli {

using values::CliError;

namespace {

using EntryPoint = const ImageFunctions* (*)() noexcept;

const ImageFunctions* checked(const ImageFunctions* functions, const std::string& path)
{
    if (!functions || functions->version != kImageModuleVersion || functions->size != sizeof(ImageFunctions))
        throw CliError("cannot load image module '" + path + "': it is from another build of leafwright");
    return functions;
}

const ImageFunctions* load()
{
    if (leafwright_image_functions)
        return leafwright_image_functions(); // built with the command: nothing to check
    const std::string path = findImageModule();
    // Never closed: OpenImageIO keeps threads and plug-ins of its own until the process ends.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        throw CliError("cannot load image module '" + path + "': " + (why ? why : "unknown error"));
    }
    const auto entry = reinterpret_cast<EntryPoint>(dlsym(handle, "leafwright_image_functions"));
    if (!entry)
        throw CliError("cannot load image module '" + path + "': it has no leafwright_image_functions");
    return checked(entry(), path);
}

const ImageFunctions& table()
{
    // Made once, by whichever thread comes first; a load that throws is tried again next time.
    static const ImageFunctions* const functions = load();
    return *functions;
}

} // namespace

ImageHeader readHeader(const std::string& path, std::optional<compose::Depth> depth)
{
    return table().readHeader(path, depth);
}

compose::Depth naturalDepth(const std::string& path) { return table().naturalDepth(path); }

compose::Image readImage(const std::string& path, std::optional<compose::Depth> depth)
{
    return table().readImage(path, depth);
}

bool opaqueImage(const std::string& path) { return table().opaque(path); }

void checkImageFormat(const std::string& path)
{
    const ImageFunctions& images = table();
    // Made beside the target, the temporary file shows that the folder takes files.
    const TempFile file(path);
    images.checkWriter(path, file.inPlace());
    if (file.inPlace())
        checkWritable(path);
}

bool keepsTransparency(const std::string& path) { return table().keepsTransparency(path); }

std::optional<EncodedImage> encodeImage(const std::string& path, const compose::PixelRows& rows,
                                        const WriteSettings& settings)
{
    return table().encodeImage(path, rows, settings);
}

WrittenImage writeEncoded(const EncodedImage& encoded, Existing existing)
{
    TempFile file(encoded.path, existing);
    writeBytes(file, encoded.bytes.data(), encoded.bytes.size());
    return WrittenImage{encoded.transparencyDropped};
}

WrittenImage writeImage(const std::string& path, const compose::PixelRows& rows, const WriteSettings& settings,
                        Existing existing)
{
    const ImageFunctions& images = table();
    TempFile file(path, existing);
    ImageTarget target{path, file.path(), {}, -1, file.inPlace()};
    if (!target.inPlace) {
        target.fd = file.fd();
        target.openName = file.openName();
    }
    WriteResult result = images.writeImage(target, rows, settings);
    if (result.toMemory)
        writeBytes(file, result.bytes.data(), result.bytes.size());
    else
        file.commit();
    return result.written;
}

WrittenImage writeImage(const std::string& path, const compose::Image& image, const WriteSettings& settings)
{
    return writeImage(path, compose::rowsOf(image), settings);
}

std::set<std::string> readableImageExtensions() { return table().readableExtensions(); }

compose::Image resampled(const compose::Image& image, int width, int height)
{
    return table().resample(image, width, height);
}

} // namespace lw::cli
