// Shared between the COM plumbing and the imaging server.
#pragma once

#include "platform/ole.h"

namespace platform::imaging {

bool ComInitialisedOnThisThread();
// Creates an object of an in-process server known here (the imaging factory).
HRESULT CreateServer(const CLSID& clsid, const IID& iid, void** object);

}  // namespace platform::imaging
