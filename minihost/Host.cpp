/*
 * Keeps the InData that one host shows its effect and passes it to the effect's entry point with
 * each command. Services and the back reference go in once, at construction, while the settings
 * are copied again on each send, so a changed setting takes effect with the next command.
 */
#include "minihost/Host.h"

#include "minihost/Broker.h"

namespace lw::mh {

Host::Host(MainEntryFn mainEntry) : mainEntry_(mainEntry)
{
    inData_.checkout = &ControlStore::checkoutCallback;
    inData_.checkin = &ControlStore::checkinCallback;
    inData_.addParam = &ControlStore::addParamCallback;
    inData_.utils = &utilCallbacks();
    // The callbacks get back to this object through the pointer, so the host must stay at one
    // address; its copy operations are deleted.
    inData_.effectRef = this;
    inData_.broker = &suiteBroker();
    prepare();
}

InData& Host::prepare()
{
    inData_.quality = settings.quality;
    inData_.versionMajor = settings.versionMajor;
    inData_.versionMinor = settings.versionMinor;
    inData_.currentTime = settings.time;
    inData_.timeStep = settings.timeStep;
    inData_.timeScale = settings.timeScale;
    inData_.outputOriginX = settings.outputOriginX;
    inData_.outputOriginY = settings.outputOriginY;
    inData_.downsampleX = settings.downsampleX;
    inData_.downsampleY = settings.downsampleY;
    inData_.pixelAspect = settings.pixelAspect;
    return inData_;
}

// Runs before the iteration checks its area, so one with an empty area is counted too. The sample
// maximum restarts at 0 here and is filled in once the kernel's threads are done.
bool Host::recordIteration(const void* userData, PixelFormat format)
{
    if (iterationRecord.bytes == 0 || !userData)
        return false;
    const auto* bytes = static_cast<const std::byte*>(userData);
    iterationRecord.userData.assign(bytes, bytes + iterationRecord.bytes);
    iterationRecord.format = format;
    iterationRecord.mostSamples = 0;
    ++iterationRecord.calls;
    return true;
}

ErrCode Host::send(HostCommand command, OutData& out, PixelWorld* input, PixelWorld* output)
{
    return sendCode(static_cast<int32_t>(command), out, input, output);
}

ErrCode Host::sendCode(int32_t command, OutData& out, PixelWorld* input, PixelWorld* output)
{
    // Comes before paramArray, which is handed the same InData and so gets the current time and
    // scale.
    prepare();
    ParamDef** params = controls.paramArray(inData_, input);
    return mainEntry_(command, &inData_, &out, params, output, nullptr);
}

} // namespace lw::mh
