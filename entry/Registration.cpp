#include "entry/Registration.h"

#include "entry/Identity.h"

lw::ErrCode PluginDataEntryFunction2(void* hostRef, lw::RegistrationCallback callback, void* /*reserved0*/,
                                     void* /*reserved1*/)
{
    // A host that hands us no callback gets an error rather than a jump through null.
    if (!callback)
        return lw::ErrBadCallbackParam;
    namespace id = lw::identity;
    return callback(hostRef, id::kName, id::kMatchName, id::kCategory, id::kEntryPoint, id::kKind, id::kInterfaceMajor,
                    id::kInterfaceMinor, id::kRegistrationReserved, id::kSupportUrl);
}
